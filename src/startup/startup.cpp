#include "startup/startup.hpp"

#include <memory>
#include <mutex>

#include "assistant/analysis_pass.hpp"
#include "assistant/ask_commands.hpp"
#include "assistant/assistant_commands.hpp"
#include "assistant/claude_tool.hpp"
#include "assistant/summary_maintenance.hpp"
#include "assistant/tool_locator.hpp"
#include "assistant/transcription.hpp"
#include "main/activation.hpp"
#include "main/app.hpp"
#include "main/app_menu.hpp"
#include "main/browser_nav.hpp"
#include "main/listings.hpp"
#include "main/log_commands.hpp"
#include "main/main_window.hpp"
#include "main/menu_events.hpp"
#include "main/notifications.hpp"
#include "main/service_commands.hpp"
#include "main/service_files.hpp"
#include "main/setup_commands.hpp"
#include "pty/pty_commands.hpp"
#include "pty/ptys.hpp"
#include "wa/capture_commands.hpp"
#include "wa/first_name.hpp"
#include "wa/followup_commands.hpp"
#include "wa/page_scripts.hpp"
#include "wa/send_commands.hpp"
#include "wa/store_start.hpp"

namespace quilmera {

namespace {

ToolProbes tool_probes() {
    return ToolProbes{
        // Installed means present in one of the tool's usual places: the bare
        // name that `find_claude` falls back to (found on PATH, if at all)
        // does not count.
        .claude_installed = [] { return find_claude() != "claude"; },
        .transcription_available = [] { return transcription_available(tool_folders()); },
    };
}

}  // namespace

StoreWorkers assistant_workers() {
    return StoreWorkers{
        .start_transcription = [](App& app, std::shared_ptr<Wa> wa,
                                  IdReceiver queue) { start_transcription_worker(app, std::move(wa), std::move(queue)); },
        .start_summary_maintenance = start_summary_maintenance,
        .analysis_pass = analysis_pass,
    };
}

std::vector<Command> app_commands() {
    std::vector<Command> all;
    auto take = [&all](std::vector<Command> commands) {
        for (auto& command : commands) all.push_back(std::move(command));
    };
    take(log_commands());
    take(browser_nav_commands());
    take(service_commands(tool_probes()));
    take(setup_commands(SetupHooks{.set_user_first_name = set_user_first_name}));
    take(menu_commands());
    take(activation_commands());
    take(notification_commands());
    take(listing_commands());
    take(pty_commands());
    take(capture_commands());
    take(followup_commands());
    take(send_commands());
    take(assistant_commands());
    take(ask_commands());
    return all;
}

void wire_core(App& app) {
    app.set_ptys(std::make_shared<Ptys>(app.platform()));
    app.dispatcher().add(app_commands());
    add_whatsapp_page_scripts(app);
    app.set_menu_handler(on_menu_event);
}

Result<AppContext> wire_app(App& app) {
    wire_core(app);
    auto context = TRY(build_app_context_on_own_thread(app_assets(), app.dispatcher().access_grants()));
    app.set_admission(admission_check(context.access));
    return context;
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
    // A write that fails leaves the file as it was: the list came from it.
    if (!services_file.exists_but_failed) save_services_or_log(app);

    wa_start(app, assistant_workers());
    build_app_menu(app);
    TRY_VOID(open_main_window(app));
    ask_notification_permission(app);
    return {};
}

}  // namespace quilmera
