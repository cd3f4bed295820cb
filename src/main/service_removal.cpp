#include "main/service_removal.hpp"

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

// The write's error names the file and says the usual causes.
DialogSpec removal_refused_dialog(const std::string& error) {
    return DialogSpec{"Supprimer le service", "Service non supprimé : " + error, "error", {"OK"}};
}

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
    // The file first: a service gone from the window but not from the file
    // would come back at the next start. Refused, everything stays, and as
    // no page waits for the answer, a dialog tells the user.
    if (auto saved = remove_saved_service(app, id); !saved) {
        log_unsaved_services(saved.error());
        platform.message_dialog(removal_refused_dialog(saved.error()), [](std::optional<std::string>) {});
        return;
    }
    if (platform.webview_exists(id)) (void)platform.close_webview(id);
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
