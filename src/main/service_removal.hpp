#pragma once
// Removing a service once the user has confirmed it in a native dialog.

#include <string>

#include "main/service.hpp"
#include "platform/types.hpp"

namespace quilmera {

class App;

// "Supprimer le service", naming the service, with the buttons
// "Supprimer" and "Annuler".
DialogSpec removal_dialog(const Service& service);

// Shows the dialog; its answer runs `remove_service` on the dialog's thread.
void ask_service_removal(App& app, const Service& service);

// Confirmed: writes services.json without the service and drops it from the
// list, then closes its web view, drops its counts, updates the badge,
// rebuilds the menu, shows the home view when it was the active one, and
// tells the shell page. A write the disk refuses changes nothing: the error
// is logged and shown in a native error dialog.
void remove_service(App& app, const std::string& id, bool confirmed);

}  // namespace quilmera
