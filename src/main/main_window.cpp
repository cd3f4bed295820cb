/*
 * Builds window "main" at start-up and handles its events. open_main_window creates the window
 * first, then the shell web view sized from the window's inner size in logical units, then a web
 * view for each web service, taken from a copy of the shared service list. It ends by focusing the
 * shell, setting the active view and registering on_main_window_event, so events are only handled
 * once everything exists. The handler lays out the service views again on resize and hides the
 * window on a close request. On focus it clears the active view's unread marks and focuses that
 * view's web view.
 */
#include "main/main_window.hpp"

#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "common/web_log.hpp"
#include "context/app_identity.hpp"
#include "context/app_url.hpp"
#include "main/app.hpp"
#include "main/events.hpp"
#include "main/service_webviews.hpp"
#include "main/unread.hpp"

namespace quilmera {

Result<void> open_main_window(App& app) {
    Platform& platform = app.platform();
    WindowSpec window;
    window.label = std::string(kMainWindow);
    window.title = std::string(kProductName);
    window.inner_size = {1400, 900};
    window.min_inner_size = Size{800, 500};
    TRY_VOID(platform.create_window(window));

    Size inner = TRY(platform.window_inner_size(kMainWindow));
    double scale = TRY(platform.window_scale_factor(kMainWindow));
    WebViewSpec shell;
    shell.window = std::string(kMainWindow);
    shell.label = std::string(kShellWebView);
    shell.url = "index.html";
    // The inner size is divided by the scale factor: an inner size of 2800 by 1800 at scale 2
    // gives bounds of 1400 by 900.
    shell.bounds = {0, 0, inner.width / scale, inner.height / scale};
    shell.auto_resize = true;
    // The shell page holds the app's own capabilities: no other document
    // may ever take its place.
    shell.callbacks.on_navigation = is_app_url;
    // Every load of the shell page that reaches Finished, reloads included, calls
    // catch_up_shell_page.
    shell.callbacks.on_page_load = [&app](const std::string&, PageLoadPhase phase) {
        if (phase == PageLoadPhase::Finished) catch_up_shell_page(app);
    };
    TRY_VOID(platform.create_webview(shell));

    std::vector<Service> services;
    {
        // The list is copied under the lock, so services_mutex is not held while web views are
        // created.
        std::lock_guard lock(app.state().services_mutex);
        services = app.state().services;
    }
    for (const auto& service : services) {
        // Only web services get a web view; a failure is printed, and the services after it still
        // get theirs.
        if (service.kind != ServiceKind::Web) continue;
        if (auto created = create_service_webview(app, service); !created)
            std::fputs(fmt::format("service {}: {}\n", service.id, created.error()).c_str(), stderr);
    }

    TRY_VOID(platform.focus_webview(kShellWebView));
    {
        std::lock_guard lock(app.state().active_mutex);
        app.state().active = "claude";
    }
    app.set_window_event_handler(std::string(kMainWindow), on_main_window_event);
    return {};
}

void on_main_window_event(App& app, WindowEvent event) {
    Platform& platform = app.platform();
    switch (event) {
        case WindowEvent::Resized:
            layout_service_webviews(app);
            return;
        case WindowEvent::CloseRequested:
            // The window only hides: the pages (WhatsApp's capture first) keep running.
            (void)platform.hide_window(kMainWindow);
            return;
        case WindowEvent::Focused: {
            std::string active;
            {
                std::lock_guard lock(app.state().active_mutex);
                active = app.state().active;
            }
            clear_unread(app, active);
            // The two views drawn by the shell page map to the shell web view; any other active id
            // is used as a web view label, which may not exist, hence the check before focusing.
            std::string label = active == "claude" || active == "suivi" ? std::string(kShellWebView) : active;
            if (platform.webview_exists(label)) (void)platform.focus_webview(label);
            return;
        }
        default:
            return;
    }
}

void reopen_main_window(App& app) {
    Platform& platform = app.platform();
    // Before open_main_window has created the window, this does nothing.
    if (!platform.window_exists(kMainWindow)) return;
    (void)platform.show_window(kMainWindow);
    (void)platform.focus_window(kMainWindow);
}

void ask_notification_permission(App& app) {
    // The answer arrives through the callback and goes to log_notification_permission.
    app.platform().request_notification_permission([](bool granted) { log_notification_permission(granted); });
}

void log_notification_permission(bool granted) {
    web_log("app", fmt::format("autorisation notifications/pastilles : {}", granted));
}

}  // namespace quilmera
