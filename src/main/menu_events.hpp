#pragma once
// What a menu choice does (application and context menus alike), and the
// context menu of a service in the sidebar.

#include <string>
#include <vector>

#include "main/command.hpp"
#include "main/service.hpp"
#include "platform/types.hpp"

namespace quilmera {

class App;

// The context menu of a service: "Recharger" for a web service, then
// "Supprimer « name »…".
std::vector<MenuItem> service_menu_items(const Service& service);

// Handles a menu item id: "go:", "tab:", "zoom:", "add", "setup", "reload",
// "ctx:reload:", "ctx:remove:". Anything else does nothing.
void on_menu_event(App& app, const std::string& id);

// The page command `service_menu`.
std::vector<Command> menu_commands();

}  // namespace quilmera
