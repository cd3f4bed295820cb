/*
 * Brings a service's Chrome profile window to the front. raise_chrome_window first asks pgrep
 * whether Chrome runs; if not, it opens the profile. Otherwise it runs, through osascript, a
 * script built from the profile's window-name suffix. A failing run brings Chrome forward with
 * `open -a` and shows the permission dialog once, an answer of "ok" ends there, and any other
 * answer opens the profile. The dialog's answer reaches open_accessibility_settings, which opens
 * the settings page only when the dialog is confirmed.
 */
#include "main/chrome_window.hpp"

#include <fmt/format.h>

#include "common/white_space.hpp"
#include "common/utf8.hpp"
#include "main/activation.hpp"
#include "main/app.hpp"
#include "main/dialog_answer.hpp"

namespace quilmera {

namespace {

constexpr std::string_view kChrome = "Google Chrome";
constexpr std::string_view kOpenSettings = "Ouvrir les réglages";

// One slot: the window-name suffix, as the text of a string literal.
constexpr std::string_view kRaiseScript = R"(tell application "System Events" to tell process "Google Chrome"
	repeat with w in windows
		if name of w ends with "{}" then
			try
				if value of attribute "AXMinimized" of w is true then set value of attribute "AXMinimized" of w to false
			end try
			perform action "AXRaise" of w
			set frontmost to true
			return "ok"
		end if
	end repeat
	return "none"
end tell)";

// The text of a string literal of the script: a backslash is its escape.
std::string script_literal_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Each backslash and double quote gets a backslash before it, so `a"b` becomes `a\"b` and
        // the text cannot close the script's literal early.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

void ask_accessibility_permission(App& app) {
    DialogSpec dialog{
        "Autorisation nécessaire",
        "Pour ramener ta fenêtre Chrome existante au lieu d’en ouvrir une nouvelle, Quilmera doit être autorisé "
        "dans Réglages Système › Confidentialité et sécurité › Accessibilité.",
        "info",
        {std::string(kOpenSettings), "Plus tard"},
    };
    // The callback keeps a reference to app, so the application must outlive the dialog.
    app.platform().message_dialog(dialog, [&app](std::optional<std::string> answer) {
        open_accessibility_settings(app, answer);
    });
}

}  // namespace

std::string chrome_window_suffix(std::string_view profile_name) {
    // Double quotes are dropped, not escaped: the name `My "Work"` gives `(My Work)`.
    std::string suffix = "(";
    for (char c : profile_name)
        if (c != '"') suffix += c;
    return suffix + ")";
}

std::string chrome_raise_script(std::string_view suffix) {
    // The whole script is parsed as a format string, so any literal brace added to it must be
    // doubled.
    return fmt::format(fmt::runtime(kRaiseScript), script_literal_text(suffix));
}

void raise_chrome_window(App& app, const Service& service) {
    Platform& platform = app.platform();
    auto running = platform.system_tool({"pgrep", "-x", std::string(kChrome)});
    if (!running || running->exit_code != 0) {
        open_chrome_profile(app, service.profile, std::nullopt);
        return;
    }
    auto raised = platform.system_tool(
        {"osascript", "-e", chrome_raise_script(chrome_window_suffix(service.profile_name))});
    if (!raised || raised->exit_code != 0) {
        // Refused scripting means no accessibility permission: Chrome comes
        // forward as it is, and the user learns once how to allow more.
        (void)platform.system_tool({"open", "-a", std::string(kChrome)});
        // The flag is set by the first refusal, and only that call shows the dialog.
        if (!app.state().accessibility_asked.exchange(true)) ask_accessibility_permission(app);
        return;
    }
    if (trim_white_space(decode_utf8_lossy(raised->out)) == "ok") return;
    open_chrome_profile(app, service.profile, std::nullopt);
}

void open_accessibility_settings(App& app, const std::optional<std::string>& answer) {
    if (!dialog_confirmed(answer, kOpenSettings)) return;
    (void)app.platform().system_tool({"open", std::string(kAccessibilitySettingsUrl)});
}

}  // namespace quilmera
