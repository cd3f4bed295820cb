/*
 * Builds the application menu as a tree of MenuItem values from a service list and hands it to the
 * platform. Small helpers each fill one MenuItem of a given kind. app_menu_items assembles four
 * submenus; the view submenu holds the two panes, one "go:" item per service and a reload item.
 * build_app_menu copies the service list under its mutex and sets the result.
 */
#include "main/app_menu.hpp"

#include <mutex>

#include <fmt/format.h>

#include "main/app.hpp"

namespace quilmera {

namespace {

// Digit 1 is the home pane, so digits 2 to 9 leave room for eight services.
constexpr std::size_t kNumberedServices = 8;  // CmdOrCtrl+2 .. CmdOrCtrl+9

// Only the fields of the item kind are set; services past the eighth get an empty accelerator.
MenuItem item(std::string id, std::string text, std::string accelerator = {}) {
    MenuItem out;
    out.kind = MenuItem::Kind::Item;
    out.id = std::move(id);
    out.text = std::move(text);
    out.accelerator = std::move(accelerator);
    return out;
}

// Carries a role name instead of an id, with `text` as its label.
MenuItem predefined(std::string role, std::string text) {
    MenuItem out;
    out.kind = MenuItem::Kind::Predefined;
    out.predefined = std::move(role);
    out.text = std::move(text);
    return out;
}

MenuItem separator() {
    MenuItem out;
    out.kind = MenuItem::Kind::Separator;
    return out;
}

MenuItem submenu(std::string text, std::vector<MenuItem> children) {
    MenuItem out;
    out.kind = MenuItem::Kind::Submenu;
    out.text = std::move(text);
    out.children = std::move(children);
    return out;
}

}  // namespace

std::vector<MenuItem> app_menu_items(const std::vector<Service>& services) {
    std::vector<MenuItem> view{
        item("go:claude", "Accueil", "CmdOrCtrl+1"),
        item("go:suivi", "Suivi WhatsApp", "CmdOrCtrl+J"),
    };
    // Every service takes a position, whatever its kind: the shell page
    // shows the same numbers as hints.
    for (std::size_t i = 0; i < services.size(); ++i) {
        // Index i gets CmdOrCtrl+(i+2): i=0 gives CmdOrCtrl+2, i=7 gives CmdOrCtrl+9, i=8 gives no
        // shortcut but still an item.
        std::string accelerator = i < kNumberedServices ? fmt::format("CmdOrCtrl+{}", i + 2) : std::string();
        // The id is "go:" plus the service id, the same prefix as the panes' "go:claude" and
        // "go:suivi".
        view.push_back(item("go:" + services[i].id, services[i].name, std::move(accelerator)));
    }
    view.push_back(separator());
    view.push_back(item("reload", "Recharger le service", "CmdOrCtrl+R"));

    return {
        submenu("Quilmera",
                {
                    predefined("about", "À propos de Quilmera"),
                    separator(),
                    item("add", "Ajouter un service…", "CmdOrCtrl+Shift+N"),
                    item("setup", "Réglages…", "CmdOrCtrl+,"),
                    separator(),
                    predefined("hide", "Masquer Quilmera"),
                    predefined("hide_others", "Masquer les autres"),
                    separator(),
                    predefined("quit", "Quitter Quilmera"),
                }),
        submenu("Édition",
                {
                    predefined("undo", "Annuler"),
                    predefined("redo", "Rétablir"),
                    separator(),
                    predefined("cut", "Couper"),
                    predefined("copy", "Copier"),
                    predefined("paste", "Coller"),
                    predefined("select_all", "Tout sélectionner"),
                }),
        submenu("Affichage", std::move(view)),
        submenu("Fenêtre",
                {
                    predefined("minimize", "Réduire"),
                    predefined("fullscreen", "Plein écran"),
                }),
    };
}

void build_app_menu(App& app) {
    std::vector<Service> services;
    {
        std::lock_guard lock(app.state().services_mutex);
        // The list is copied and the lock released before the platform call, so services_mutex is
        // not held while the menu is set.
        services = app.state().services;
    }
    // A menu that cannot be set leaves the previous one: nothing to report.
    (void)app.platform().set_app_menu(app_menu_items(services));
}

}  // namespace quilmera
