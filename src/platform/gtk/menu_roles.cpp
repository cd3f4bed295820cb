/*
 * Turns the menu texts of the seam into GTK's forms, with no GTK call. Labels get their
 * underscores doubled, accelerator texts are split into modifiers and one key and rebuilt as GTK
 * accelerator strings, and role names are normalised and matched to an application action, a
 * target and a standard shortcut. Any part it cannot map yields an empty string or no value
 * instead of a partial result.
 */
#include "platform/gtk/menu_roles.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace quilmera {

namespace {

std::string lower(std::string_view text) {
    std::string out;
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Role names compared without case, blanks, '-' or '_' ("select_all",
// "SelectAll", "select-all").
std::string normalised_role(std::string_view role) {
    std::string out;
    for (char c : role)
        if (c != '_' && c != '-' && c != ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string> modifier(std::string_view part) {
    std::string name = lower(part);
    // Every name for Command or Control maps to GTK's <Primary>, so one menu text serves both
    // platforms.
    if (name == "cmdorctrl" || name == "commandorcontrol" || name == "cmd" || name == "command" ||
        name == "ctrl" || name == "control")
        return "<Primary>";
    if (name == "shift") return "<Shift>";
    if (name == "alt" || name == "option" || name == "altgr") return "<Alt>";
    if (name == "super" || name == "meta") return "<Super>";
    return std::nullopt;
}

std::optional<std::string> key_name(std::string_view part) {
    if (part.size() == 1) {
        unsigned char c = static_cast<unsigned char>(part[0]);
        // Letters are lowered, since "N" and "n" name the same key in GTK accelerators.
        if (std::isalnum(c)) return std::string(1, static_cast<char>(std::tolower(c)));
        static const std::array<std::pair<char, const char*>, 14> punctuation{{
            {',', "comma"}, {'.', "period"}, {'/', "slash"}, {';', "semicolon"}, {'\'', "apostrophe"},
            {'[', "bracketleft"}, {']', "bracketright"}, {'\\', "backslash"}, {'-', "minus"},
            {'=', "equal"}, {'`', "grave"}, {'+', "plus"}, {'*', "asterisk"}, {' ', "space"},
        }};
        // A single character outside these and the alphanumerics names no key, so the whole
        // accelerator is refused.
        for (const auto& [ch, name] : punctuation)
            if (ch == part[0]) return std::string(name);
        return std::nullopt;
    }
    std::string name = lower(part);
    // "F11" gives "F11"; "F0", "F25" or "Fx" give none; a lone "f" is too short and is looked up
    // in the table below instead.
    if (name.size() >= 2 && name[0] == 'f' &&
        std::all_of(name.begin() + 1, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        int n = std::stoi(name.substr(1));
        if (n >= 1 && n <= 24) return "F" + std::to_string(n);
        return std::nullopt;
    }
    static const std::array<std::pair<const char*, const char*>, 16> named{{
        {"enter", "Return"}, {"return", "Return"}, {"escape", "Escape"}, {"esc", "Escape"},
        {"space", "space"}, {"tab", "Tab"}, {"backspace", "BackSpace"}, {"delete", "Delete"},
        {"up", "Up"}, {"down", "Down"}, {"left", "Left"}, {"right", "Right"},
        {"home", "Home"}, {"end", "End"}, {"pageup", "Page_Up"}, {"pagedown", "Page_Down"},
    }};
    for (const auto& [from, to] : named)
        if (name == from) return std::string(to);
    // "plus" is kept as its own name so "Ctrl+plus" works besides "Ctrl++".
    if (name == "plus") return std::string("plus");
    return std::nullopt;
}

}  // namespace

std::string menu_label(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Doubling each underscore makes GTK show it literally: "Save_As" becomes "Save__As".
        if (c == '_') out += '_';
        out += c;
    }
    return out;
}

std::string gtk_accelerator(std::string_view text) {
    // The key is what follows the last '+', or '+' itself when the text ends
    // with "++"; everything before are modifiers.
    std::string_view mods, key;
    // "Ctrl++" gives key "+" and modifiers "Ctrl", which become "<Primary>plus".
    if (text.ends_with("++")) {
        key = text.substr(text.size() - 1);
        mods = text.substr(0, text.size() - 2);
    } else if (auto at = text.rfind('+'); at == std::string_view::npos) {
        key = text;
    } else {
        key = text.substr(at + 1);
        mods = text.substr(0, at);
    }
    std::string out;
    while (!mods.empty()) {
        auto at = mods.find('+');
        auto mod = modifier(mods.substr(0, at));
        // One unknown modifier refuses the whole text rather than binding a different shortcut.
        if (!mod) return "";
        // A modifier named twice, as in "Cmd+Ctrl+X", is added once: "<Primary>x".
        if (out.find(*mod) == std::string::npos) out += *mod;
        // A trailing '+' among the modifiers, as in "Ctrl+" before the key, leaves nothing to
        // parse and ends the loop.
        mods = at == std::string_view::npos ? std::string_view{} : mods.substr(at + 1);
    }
    // A text ending in a single '+', such as "Ctrl+", has an empty key and is refused.
    auto name = key.empty() ? std::nullopt : key_name(key);
    if (!name) return "";
    return out + *name;
}

std::optional<PredefinedAction> predefined_action(std::string_view role) {
    // Roles are compared after normalising, so "HideOthers" and "hide_others" both match
    // "hideothers".
    std::string name = normalised_role(role);
    if (name == "about") return PredefinedAction{"app.about", "", ""};
    if (name == "quit") return PredefinedAction{"app.quit", "", "<Primary>q"};
    if (name == "hide") return PredefinedAction{"app.hide", "", "<Primary>h"};
    if (name == "hideothers") return PredefinedAction{"app.hide-others", "", ""};
    if (name == "showall") return PredefinedAction{"app.show-all", "", ""};
    if (name == "minimize" || name == "minimise") return PredefinedAction{"app.minimize", "", "<Primary>m"};
    if (name == "maximize" || name == "zoom") return PredefinedAction{"app.maximize", "", ""};
    if (name == "fullscreen") return PredefinedAction{"app.fullscreen", "", "F11"};
    if (name == "closewindow") return PredefinedAction{"app.close-window", "", "<Primary>w"};
    // Editing items act on the focused page; the page already receives the
    // standard keys itself, so they carry no shortcut of their own.
    for (const char* edit : {"undo", "redo", "cut", "copy", "paste", "selectall"})
        if (name == edit) return PredefinedAction{"app.edit", name, ""};
    // Roles such as "separator" and any unknown name land here.
    return std::nullopt;
}

}  // namespace quilmera
