#include "main/setup.hpp"

#include <mutex>

#include "assistant/ask_commands.hpp"
#include "assistant/assistant_commands.hpp"
#include "main/app.hpp"
#include "main/browser_nav.hpp"
#include "main/log_commands.hpp"
#include "main/main_window.hpp"
#include "main/service_commands.hpp"
#include "main/service_files.hpp"
#include "pty/pty_commands.hpp"
#include "wa/capture_commands.hpp"
#include "wa/first_name.hpp"
#include "wa/followup_commands.hpp"
#include "wa/store_start.hpp"

namespace quilmera {

void register_commands(App& app) {
    register_log_commands(app.dispatcher());
    register_browser_nav_command(app);
    register_service_commands(app);
    register_pty_commands(app);
    register_wa_commands(app);
    register_assistant_commands(app);
    register_followup_commands(app);
    register_ask_commands(app);
}

Result<void> setup_app(App& app) {
    auto& state = app.state();

    // The service list and the settings; any failure gives the defaults.
    auto services_file = load_services_file(services_file_path(app));
    {
        std::lock_guard lock(state.services_mutex);
        state.services = std::move(services_file.services);
    }
    Settings settings = load_settings_file(settings_file_path(app));
    set_user_first_name(settings.prenom);
    {
        std::lock_guard lock(state.settings_mutex);
        state.settings = std::move(settings);
    }
    // A file that exists but did not parse is the user's to repair: keep it.
    if (!services_file.exists_but_failed) save_services(app);

    wa_start(app);
    TRY_VOID(open_main_window(app));
    ask_notification_permission(app);
    return {};
}

}  // namespace quilmera
