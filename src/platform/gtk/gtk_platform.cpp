/*
 * Runs the GTK application and puts GtkPlatform's operations onto Impl. run connects startup and
 * activate before g_application_run. Startup holds the application and sets the default icon. The
 * first activate runs the setup hook, and later ones call reopen. Operations that may come from
 * another thread do one of three things: act at once when main.is_current(), post a task with
 * MainThread::post that looks its web view up by label again when it runs, or block in main.call
 * for a result.
 */
#include "platform/gtk/gtk_platform.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "context/app_identity.hpp"
#include "platform/gtk/gtk_impl.hpp"
#include "platform/gtk/window_raise.hpp"

namespace quilmera {

GtkPlatform::Impl::Impl()
    : data_dir(app_data_dir()),
      contexts([this](WebKitURISchemeRequest* request) { serve_app_request(request); },
               [this](WebKitDownload* download) { on_download_started(download); },
               [this](WebKitWebContext* context) {
                   // The observer is read each time a context is made, so set_observer still takes
                   // effect after construction.
                   if (observer) observer->web_context_made(context);
               }) {}

GtkPlatform::Impl::~Impl() {
    // Removed first, so the wait's source cannot fire into an Impl being destroyed.
    if (waiting_timer) g_source_remove(waiting_timer);
    // Web views go before their windows, windows before the contexts.
    for (auto& [label, entry] : webviews)
        if (entry->view) g_signal_handlers_disconnect_by_data(entry->view.get(), entry.get());
    webviews.clear();
    for (auto& [label, entry] : windows) {
        g_signal_handlers_disconnect_by_data(entry->window.get(), entry.get());
        g_signal_handlers_disconnect_by_data(entry->layout, entry.get());
        gtk_widget_destroy(entry->window.get());
    }
    windows.clear();
}

int GtkPlatform::Impl::run(std::function<Result<void>()> setup_hook) {
    setup = std::move(setup_hook);
    app = GObjectPtr<GtkApplication>::adopt(
        gtk_application_new(std::string(kAppIdentifier).c_str(), G_APPLICATION_DEFAULT_FLAGS));
    g_signal_connect(app.get(), "startup",
                     G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<Impl*>(self)->on_startup(); }), this);
    g_signal_connect(app.get(), "activate",
                     G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<Impl*>(self)->on_activate(); }), this);
    int status = g_application_run(G_APPLICATION(app.get()), 0, nullptr);
    // A failed setup sets exit_code to 1, which wins over the status g_application_run returns.
    return exit_code != 0 ? exit_code : status;
}

void GtkPlatform::Impl::on_startup() {
    // The application lives until it is told to quit, even with every
    // window hidden.
    g_application_hold(G_APPLICATION(app.get()));
    install_actions();
    // The pixels are used only when the size matches exactly. For example, 16 by 16 needs 1024
    // bytes; otherwise the default icon is left unset. Each row is icon_width * 4 bytes.
    if (!hooks.icon_rgba.empty() &&
        hooks.icon_rgba.size() == static_cast<std::size_t>(hooks.icon_width) * hooks.icon_height * 4) {
        GBytesPtr pixels(g_bytes_new(hooks.icon_rgba.data(), hooks.icon_rgba.size()));
        auto icon = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
            pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, hooks.icon_width, hooks.icon_height, hooks.icon_width * 4));
        gtk_window_set_default_icon(icon.get());
    }
}

void GtkPlatform::Impl::on_activate() {
    if (activated) {
        // Launched again while running: the desktop's way of asking the
        // running application to come forward.
        if (hooks.reopen) hooks.reopen();
        return;
    }
    activated = true;
    // Without a setup hook the application still counts as activated, so a later launch goes to
    // reopen.
    if (!setup) return;
    auto result = setup();
    if (!result) {
        std::fprintf(stderr, "Quilmera: échec du démarrage : %s\n", result.error().c_str());
        exit_code = 1;
        // exit_code is set before quitting, so run returns 1.
        g_application_quit(G_APPLICATION(app.get()));
    }
}

GtkPlatform::GtkPlatform() : impl_(std::make_unique<Impl>()) {}
GtkPlatform::~GtkPlatform() = default;

void GtkPlatform::set_hooks(GtkHooks hooks) { impl_->hooks = std::move(hooks); }

void GtkPlatform::set_observer(std::shared_ptr<GtkPlatformObserver> observer) { impl_->observer = std::move(observer); }

GtkApplication* GtkPlatform::gtk_application() { return impl_->app.get(); }

GtkWindow* GtkPlatform::gtk_window(std::string_view label) {
    auto* entry = impl_->find_window(label);
    return entry ? GTK_WINDOW(entry->window.get()) : nullptr;
}

WebKitWebView* GtkPlatform::gtk_web_view(std::string_view label) {
    auto* entry = impl_->find_webview(label);
    // view_of makes a web view that is still waiting, so this call can start its network process.
    return entry ? impl_->view_of(*entry) : nullptr;
}

std::optional<Rect> GtkPlatform::webview_bounds(std::string_view label) {
    auto* entry = impl_->find_webview(label);
    return entry ? std::optional<Rect>(entry->bounds) : std::nullopt;
}

int GtkPlatform::run(std::function<Result<void>()> setup) { return impl_->run(std::move(setup)); }

void GtkPlatform::quit() {
    // Posted, so it can be called from any thread; app is checked because run may not have made it
    // yet.
    MainThread::post([impl = impl_.get()] {
        if (impl->app) g_application_quit(G_APPLICATION(impl->app.get()));
    });
}

Result<void> GtkPlatform::emit(std::string_view webview, std::string_view event, const std::string& payload_json) {
    std::string script = event_script(event, payload_json);
    if (impl_->main.is_current()) {
        // No such web view: nobody listens, the event is dropped.
        if (auto* entry = impl_->find_webview(webview)) impl_->evaluate(*entry, script);
        // Success even when no web view has this label.
        return {};
    }
    // The label is copied into a std::string because the string_view may not outlive the call. The
    // web view is looked up when the task runs, since it may have closed by then.
    MainThread::post([impl = impl_.get(), label = std::string(webview), script = std::move(script)] {
        if (auto* entry = impl->find_webview(label)) impl->evaluate(*entry, script);
    });
    return {};
}

Result<void> GtkPlatform::eval_script(std::string_view webview, const std::string& script) {
    if (impl_->main.is_current()) {
        // Only on the main thread is an unknown web view an error. From another thread the call
        // returns success and the script is dropped if the view is gone.
        auto* entry = TRY(impl_->require_webview(webview));
        impl_->evaluate(*entry, script);
        return {};
    }
    MainThread::post([impl = impl_.get(), label = std::string(webview), script] {
        if (auto* entry = impl->find_webview(label)) impl->evaluate(*entry, script);
    });
    return {};
}

bool GtkPlatform::channel_send(std::uint64_t channel, const json& message) {
    auto binding = impl_->channels.find(channel);
    // False only when the channel is not bound. A bound channel returns true even if its web view
    // is gone when the task runs.
    if (!binding) return false;
    MainThread::post([impl = impl_.get(), webview = binding->webview,
                      script = channel_script(binding->page_channel, message)] {
        if (auto* entry = impl->find_webview(webview)) impl->evaluate(*entry, script);
    });
    return true;
}

Result<std::uint64_t> GtkPlatform::bind_channel(std::string_view webview, std::uint64_t page_channel) {
    return impl_->channels.bind(webview, page_channel);
}

Result<void> GtkPlatform::notify(const Notification& notification) {
    impl_->notifier.show(notification);
    return {};
}

void GtkPlatform::notify_reminder(const Notification& notification, std::function<void(Result<void>)> on_done) {
    impl_->notifier.show_reminder(notification, std::move(on_done));
}

void GtkPlatform::request_notification_permission(std::function<void(bool granted)> on_answer) {
    impl_->notifier.ask_permission(std::move(on_answer));
}

void GtkPlatform::set_badge(std::optional<std::int64_t> count) {
    {
        std::lock_guard lock(impl_->badge.mutex);
        impl_->badge.latest = count;
        // Coalesces updates. For example, set_badge(1), (2) and (3) before the loop turns: the
        // first posts a task, the next two only replace latest. The task then sends 3 and clears
        // posted, so the next call posts again.
        if (std::exchange(impl_->badge.posted, true)) return;
    }
    MainThread::post([impl = impl_.get()] {
        std::optional<std::int64_t> latest;
        {
            std::lock_guard lock(impl->badge.mutex);
            latest = impl->badge.latest;
            impl->badge.posted = false;
        }
        // latest is read under the lock, but the count is sent outside it, so callers on other
        // threads are not held up by the bus.
        if (impl->app) send_launcher_count(impl->app.get(), latest);
    });
}

// The kind is ignored: every window gets the same urgency hint.
void GtkPlatform::request_user_attention(AttentionKind) {
    // The taskbar's way of bouncing: the urgency hint of every window that
    // is shown but not focused, cleared when it gets the focus.
    MainThread::post([impl = impl_.get()] {
        for (auto& [label, entry] : impl->windows) {
            GtkWindow* window = GTK_WINDOW(entry->window.get());
            if (gtk_widget_get_visible(entry->window.get()) && !gtk_window_is_active(window))
                impl->set_urgent(*entry, true);
        }
    });
}

Result<ToolOutput> GtkPlatform::system_tool(const std::vector<std::string>& argv) {
    return run_system_tool(argv, [this] {
        // The X11 display is fetched on the main thread through main.call, and only when
        // run_system_tool asks for it.
        return impl_->main.call([] { return session_x11_display(); });
    });
}

std::vector<std::filesystem::path> GtkPlatform::chrome_local_state_fallbacks(const std::filesystem::path& home) {
    return {home / ".config/google-chrome/Local State", home / ".config/chromium/Local State"};
}

void GtkPlatform::run_on_main(std::function<void()> task) { MainThread::post(std::move(task)); }

std::optional<std::filesystem::path> GtkPlatform::data_dir() { return impl_->data_dir; }

void GtkPlatform::message_dialog(const DialogSpec& spec, std::function<void(std::optional<std::string>)> on_answer) {
    MainThread::post([impl = impl_.get(), spec, on_answer = std::move(on_answer)]() mutable {
        show_message_dialog(impl->active_window(), spec, std::move(on_answer));
    });
}

Result<void> GtkPlatform::set_app_menu(const std::vector<MenuItem>& menu) {
    // Capturing by reference is sound here because main.call blocks until the lambda has run.
    return impl_->main.call([&] { return impl_->set_app_menu(menu); });
}

Result<void> GtkPlatform::popup_context_menu(std::string_view window, const std::vector<MenuItem>& items) {
    return impl_->main.call([&]() -> Result<void> {
        auto* entry = TRY(impl_->require_window(window));
        return impl_->popup_context_menu(*entry, items);
    });
}

}  // namespace quilmera
