#pragma once
// Changing the view of window "main": the home and follow-up panes of the
// shell page, or a web service's web view. Chrome profiles and applications
// are brought forward outside the window instead.

#include <optional>
#include <string>
#include <vector>

#include "main/command.hpp"

namespace quilmera {

class App;

// Makes `id` ("claude", "suivi" or a web service) the active view, lays the
// web views out, moves the keyboard focus and tells the shell page; for a
// Chrome or application service, brings it forward. Unknown ids do nothing.
// Callable from any thread.
void activate_view(App& app, const std::string& id);

// Starts Google Chrome with a profile (and a web address: any other is
// refused and logged), not awaited.
void open_chrome_profile(App& app, const std::string& profile, const std::optional<std::string>& address);

// The page command `show_service`.
std::vector<Command> activation_commands();

}  // namespace quilmera
