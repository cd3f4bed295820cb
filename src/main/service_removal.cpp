#include "main/service_removal.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "main/activation.hpp"
#include "main/app.hpp"
#include "main/app_menu.hpp"
#include "main/dialog_answer.hpp"
#include "main/events.hpp"
#include "main/service_files.hpp"
#include "main/unread.hpp"

namespace quilmera {

namespace {

constexpr std::string_view kRemove = "Supprimer";

}  // namespace

DialogSpec removal_dialog(const Service& service) {
    return DialogSpec{
        "Supprimer le service",
        fmt::format("Supprimer « {} » de Quilmera ?", service.name),
        "info",
        {std::string(kRemove), "Annuler"},
    };
}

void ask_service_removal(App& app, const Service& service) {
    app.platform().message_dialog(removal_dialog(service), [&app, id = service.id](std::optional<std::string> answer) {
        remove_service(app, id, dialog_confirmed(answer, kRemove));
    });
}

void remove_service(App& app, const std::string& id, bool confirmed) {
    if (!confirmed) return;
    auto& state = app.state();
    Platform& platform = app.platform();
    if (platform.webview_exists(id)) (void)platform.close_webview(id);
    {
        std::lock_guard lock(state.services_mutex);
        std::erase_if(state.services, [&](const Service& service) { return service.id == id; });
    }
    {
        std::lock_guard lock(state.title_unread_mutex);
        state.title_unread.erase(id);
    }
    {
        // `notifying` keeps the id: a service added again under it stays
        // known as one that notifies by itself.
        std::lock_guard lock(state.notif_unread_mutex);
        state.notif_unread.erase(id);
    }
    update_dock_badge(app);
    // No page waits for the answer of the dialog: the log says it.
    save_services_or_log(app);
    build_app_menu(app);
    bool was_active = false;
    {
        std::lock_guard lock(state.active_mutex);
        was_active = state.active == id;
    }
    if (was_active) activate_view(app, "claude");
    (void)emit_to_shell(app, "services-changed");
}

}  // namespace quilmera
