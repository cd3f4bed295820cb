#pragma once
// How menu items of the seam map to GTK: accelerator texts and the actions
// behind the predefined items. No GTK here, so it can be tested alone.

#include <optional>
#include <string>
#include <string_view>

namespace quilmera {

// "CmdOrCtrl+Shift+N" -> "<Primary><Shift>n"; empty when the text names a
// key or modifier we do not know.
std::string gtk_accelerator(std::string_view text);

// A menu item's text as GTK labels take it: an underscore marks no
// mnemonic, it shows as typed.
std::string menu_label(std::string_view text);

// The application action behind a predefined item and its standard
// shortcut (GTK form, may be empty).
struct PredefinedAction {
    std::string action;  // "app.quit", "app.edit" ...
    std::string target;  // string parameter of the action, empty for none
    std::string accelerator;
};

// None for an unknown role and for roles with no item of their own
// ("separator" is handled by the caller).
std::optional<PredefinedAction> predefined_action(std::string_view role);

}  // namespace quilmera
