// The application's entry: the core on the GTK platform.

#include <cstdio>
#include <cstdlib>

#include "context/app_context.hpp"
#include "context/app_protocol.hpp"
#include "main/app.hpp"
#include "main/main_window.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "startup/startup.hpp"
#ifdef QUILMERA_TEST_HOOKS
#include "platform/gtk/test_hooks.hpp"
#endif

namespace {

quilmera::GtkHooks hooks_for(quilmera::App& app, const quilmera::AppContext& context) {
    quilmera::GtkHooks hooks;
    hooks.page_call = [&app](const quilmera::PageCall& call, quilmera::Responder respond) {
        app.handle_page_call(call, respond);
    };
    hooks.admission = [&app](const quilmera::PageCall& call) { return app.admission_refusal(call); };
    hooks.menu = [&app](const std::string& id) { app.handle_menu(id); };
    hooks.window_event = [&app](const std::string& window, quilmera::WindowEvent event) {
        return app.handle_window_event(window, event);
    };
    hooks.reopen = [&app] { quilmera::reopen_main_window(app); };
    hooks.app_protocol = [assets = context.assets](const std::string& url) {
        return quilmera::serve_app_request(*assets, url);
    };
    hooks.page_api_scripts = context.page_api_scripts;
    hooks.icon_rgba.assign(context.default_icon_rgba.begin(), context.default_icon_rgba.end());
    hooks.icon_width = context.default_icon_width;
    hooks.icon_height = context.default_icon_height;
    return hooks;
}

}  // namespace

int main() {
    quilmera::GtkPlatform platform;
    quilmera::App app(platform);
    auto context = quilmera::wire_app(app);
    if (!context) {
        std::fprintf(stderr, "Quilmera: %s\n", context.error().c_str());
        return 1;
    }
    platform.set_hooks(hooks_for(app, *context));
#ifdef QUILMERA_TEST_HOOKS
    quilmera::install_test_hooks(platform);
#endif
    int code = platform.run([&app] { return quilmera::setup_app(app); });
    // Background threads may sit in a long outside-tool run: the process
    // ends them, as the desktop does when an application quits.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
