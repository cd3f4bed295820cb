#pragma once
// Bringing an existing top-level window of Chrome to the front on an X11
// display, through the window manager's protocol (EWMH): what the system's
// accessibility scripting does on the other desktop. It speaks to the
// display on a connection of its own, so it may run on any thread.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quilmera {

// The name of the session's X11 display; none when the session is of
// another kind. Main thread only.
std::optional<std::string> session_x11_display();

// The first Chrome window (front to back) whose name ends with `suffix`:
// un-minimised, raised and activated, answering "ok"; "none" when no window
// matches. Err when the display cannot be reached.
Result<std::string> raise_chrome_x11_window(const std::string& display, std::string_view suffix);

}  // namespace quilmera
