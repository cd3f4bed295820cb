#pragma once
// Window "main": the shell page covering it, one web view per web service,
// and what its events do; the desktop bringing it back; the question of
// notifications at start.

#include <string_view>

#include "common/result.hpp"
#include "platform/types.hpp"

namespace quilmera {

inline constexpr std::string_view kMainWindow = "main";

class App;

// Creates window "main" with the shell page and the service web views,
// focuses the shell page, makes the home view active and installs the
// window's event handler. A service that cannot get its web view is
// reported on standard error; anything else that fails stops start-up.
Result<void> open_main_window(App& app);

void on_main_window_event(App& app, WindowEvent event);

// The user opened the application again while it runs: window "main" comes
// back and takes the focus.
void reopen_main_window(App& app);

// Asks whether notifications may be shown; the answer goes to the web log.
void ask_notification_permission(App& app);

// The web-log line of that answer.
void log_notification_permission(bool granted);

}  // namespace quilmera
