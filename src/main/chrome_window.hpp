#pragma once
// Bringing a Chrome profile's window to the front: an existing window of
// the profile is raised through the system's accessibility scripting; else
// Chrome opens the profile. Without the accessibility permission, Chrome
// only comes forward and the user is told once per run how to grant it.

#include <optional>
#include <string>
#include <string_view>

#include "main/service.hpp"

namespace quilmera {

class App;

// The System Settings page of the accessibility permission.
inline constexpr std::string_view kAccessibilitySettingsUrl =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

// "(" + the profile's display name without double quotes + ")": Chrome ends
// its window names with it.
std::string chrome_window_suffix(std::string_view profile_name);

// The script that raises the first Chrome window whose name ends with the
// suffix (un-minimising it) and answers "ok", or answers "none".
std::string chrome_raise_script(std::string_view suffix);

// Runs on a thread of its own: waits for `pgrep` and `osascript`.
void raise_chrome_window(App& app, const Service& service);

// The answer of the accessibility dialog: the settings page on "Ouvrir les
// réglages".
void open_accessibility_settings(App& app, const std::optional<std::string>& answer);

}  // namespace quilmera
