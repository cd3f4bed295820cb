/*
 * Runs the application on GTK from construction to process exit. It builds the platform and the
 * App, wires the core with wire_app and hands the platform a GtkHooks set whose callbacks forward
 * page calls, admission checks, menu and window events and reopen requests into the App. It then
 * runs the event loop and ends the process with the loop's code.
 */
#include "gtk_app/gtk_app.hpp"

#include <cstdio>
#include <cstdlib>

#include "context/app_context.hpp"
#include "context/app_protocol.hpp"
#include "main/app.hpp"
#include "main/main_window.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "startup/startup.hpp"

namespace quilmera {

namespace {

// Most hooks capture `app` by reference, so they rely on the App living on run_gtk_app's stack
// until exit. The app-protocol hook keeps its own copy of context.assets, and the icon pixels are
// copied into the hooks.
GtkHooks hooks_for(App& app, const AppContext& context) {
    GtkHooks hooks;
    hooks.page_call = [&app](const PageCall& call, Responder respond) { app.handle_page_call(call, respond); };
    hooks.admission = [&app](const PageCall& call) { return app.admission_refusal(call); };
    hooks.menu = [&app](const std::string& id) { app.handle_menu(id); };
    hooks.window_event = [&app](const std::string& window, WindowEvent event) {
        return app.handle_window_event(window, event);
    };
    hooks.reopen = [&app] { reopen_main_window(app); };
    hooks.app_protocol = [assets = context.assets](const std::string& url) { return serve_app_request(*assets, url); };
    hooks.page_api_scripts = context.page_api_scripts;
    hooks.icon_rgba.assign(context.default_icon_rgba.begin(), context.default_icon_rgba.end());
    hooks.icon_width = context.default_icon_width;
    hooks.icon_height = context.default_icon_height;
    return hooks;
}

}  // namespace

void run_gtk_app(const std::function<void(GtkPlatform&, App&)>& around) {
    GtkPlatform platform;
    App app(platform);
    // A wiring failure is printed and exits with status 1 before any hook is set or the loop
    // starts.
    auto context = wire_app(app);
    if (!context) {
        std::fprintf(stderr, "Quilmera: %s\n", context.error().c_str());
        std::exit(1);
    }
    platform.set_hooks(hooks_for(app, *context));
    if (around) around(platform, app);
    // setup_app is handed to run as a callback, not called here.
    int code = platform.run([&app] { return setup_app(app); });
    // Background threads may sit in a long outside-tool run: the process
    // ends them, as the desktop does when an application quits.
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit skips destructors, so App's destructor never stops or joins its threads, and stdio
    // buffers may not be flushed, hence the explicit flushes.
    std::_Exit(code);
}

}  // namespace quilmera
