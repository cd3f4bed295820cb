#pragma once
// The application menu: four submenus of fixed items, plus one item per
// service under "Affichage". Rebuilt whole at start and after every change
// of the service list.

#include <vector>

#include "main/service.hpp"
#include "platform/types.hpp"

namespace quilmera {

class App;

// The menu for this service list, in order: "Quilmera", "Édition",
// "Affichage", "Fenêtre". The first eight services get the shortcuts
// CmdOrCtrl+2 to CmdOrCtrl+9.
std::vector<MenuItem> app_menu_items(const std::vector<Service>& services);

// Builds the menu from a copy of the service list and sets it; a failure
// leaves the previous menu in place. Callable from any thread.
void build_app_menu(App& app);

}  // namespace quilmera
