/*
 * Turns menu item ids into actions and builds the context menu of a service. Ids are coded by
 * prefix: on_menu_event tests the prefixes in a fixed order and passes the rest to activate_view,
 * to a shell event, to a reload or to ask_service_removal. service_menu_items produces the
 * "ctx:reload:" and "ctx:remove:" ids that on_menu_event later reads back. The service_menu
 * command pops that menu up over window "main".
 */
#include "main/menu_events.hpp"

#include <array>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "main/activation.hpp"
#include "main/app.hpp"
#include "main/events.hpp"
#include "main/main_window.hpp"
#include "main/service_files.hpp"
#include "main/service_removal.hpp"

namespace quilmera {

namespace {

// The rest of `id` after `prefix`, when it starts with it.
std::optional<std::string> after(std::string_view id, std::string_view prefix) {
    // For example, after("zoom:in", "zoom:") gives "in", while after("zoom", "zoom:") gives none.
    if (!id.starts_with(prefix)) return std::nullopt;
    return std::string(id.substr(prefix.size()));
}

void reload_if_present(App& app, const std::string& label) {
    Platform& platform = app.platform();
    if (platform.webview_exists(label)) (void)platform.reload_webview(label);
}

struct ServiceMenuArgs {
    std::string id;
    static constexpr auto keys() { return std::array{arg<&ServiceMenuArgs::id>("id")}; }
};

Result<Answer> service_menu(const Call& call, const ServiceMenuArgs& args) {
    auto service = find_service(call.app, args.id);
    // An unknown service id answers null rather than an error.
    if (!service) return Answer(nullptr);
    Platform& platform = call.app.platform();
    // Without window "main" there is nowhere to show the menu, so the command fails with an error.
    if (!platform.window_exists(kMainWindow)) return Err{"fenêtre absente"};
    TRY_VOID(platform.popup_context_menu(kMainWindow, service_menu_items(*service)));
    return Answer(nullptr);
}

}  // namespace

std::vector<MenuItem> service_menu_items(const Service& service) {
    std::vector<MenuItem> items;
    if (service.kind == ServiceKind::Web) {
        // The item id carries the service id: service "abc" gives "ctx:reload:abc", which
        // on_menu_event turns back into a reload of web view "abc".
        items.push_back(MenuItem{MenuItem::Kind::Item, "ctx:reload:" + service.id, "Recharger"});
        items.push_back(MenuItem{MenuItem::Kind::Separator});
    }
    items.push_back(MenuItem{MenuItem::Kind::Item, "ctx:remove:" + service.id,
                             fmt::format("Supprimer « {} »…", service.name)});
    return items;
}

void on_menu_event(App& app, const std::string& id) {
    if (auto view = after(id, "go:")) {
        activate_view(app, *view);
    } else if (auto tab = after(id, "tab:")) {
        // Tab, add and setup choices first make the home view active, then tell the shell page
        // what to show.
        activate_view(app, "claude");
        (void)emit_text_to_shell(app, "tab", *tab);
    } else if (auto zoom = after(id, "zoom:")) {
        (void)emit_text_to_shell(app, "zoom", *zoom);
    } else if (id == "add" || id == "setup") {
        activate_view(app, "claude");
        (void)emit_to_shell(app, id == "add" ? "add-service" : "open-setup");
    } else if (id == "reload") {
        // The active view is read under its lock; when it has no web view, reload_if_present does
        // nothing.
        std::string active;
        {
            std::lock_guard lock(app.state().active_mutex);
            active = app.state().active;
        }
        reload_if_present(app, active);  // the panes have no web view of their own
    } else if (auto reload = after(id, "ctx:reload:")) {
        // "reload" is matched exactly, so "ctx:reload:abc" never takes that branch and reaches
        // this one.
        reload_if_present(app, *reload);
    } else if (auto remove = after(id, "ctx:remove:")) {
        // A service that is no longer found is skipped without a message.
        if (auto service = find_service(app, *remove)) ask_service_removal(app, *service);
    }
}

std::vector<Command> menu_commands() {
    return {command<ServiceMenuArgs>("service_menu", {Capability::ShellPage}, service_menu)};
}

}  // namespace quilmera
