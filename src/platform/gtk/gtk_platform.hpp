#pragma once
// The desktop platform on GTK 3 and WebKitGTK 4.1. The GLib main loop is the
// main thread; operations called from other threads are carried over to it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/app_protocol.hpp"
#include "platform/page_call.hpp"
#include "platform/platform.hpp"

// The GTK objects the platform hands out (see GtkPlatform::gtk_web_view),
// declared here so that its users need not include GTK.
typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace quilmera {

class GtkPlatformObserver;

// What the platform hands to the application: page calls, menu choices,
// window events, the desktop's re-activation and app-protocol requests, all
// on the main thread.
struct GtkHooks {
    // Admission, then dispatch; answers through the responder, now or later.
    std::function<void(const PageCall&, Responder)> page_call;
    // The admission check alone, for the calls the platform answers itself:
    // none when admitted, else the refusal text.
    std::function<std::optional<std::string>(const PageCall&)> admission;
    std::function<void(const std::string& id)> menu;
    // False when nobody handles the window's events; a window whose events
    // are handled never closes on a close request (its handler decides).
    std::function<bool(const std::string& window, WindowEvent)> window_event;
    // The user launched the application again while it runs.
    std::function<void()> reopen;
    std::function<AssetResponse(const std::string& url)> app_protocol;
    // Installed in this order in every web view (top frame, document start);
    // the one holding the bridge's token placeholder twice: with the web
    // view's local token for documents of the app's own scheme, with its
    // remote token for all others.
    std::vector<std::string> page_api_scripts;
    // The icon of every window: RGBA, rows from the top.
    std::vector<unsigned char> icon_rgba;
    int icon_width = 0;
    int icon_height = 0;
};

class GtkPlatform : public Platform {
public:
    GtkPlatform();
    ~GtkPlatform() override;
    GtkPlatform(const GtkPlatform&) = delete;
    GtkPlatform& operator=(const GtkPlatform&) = delete;

    // Set before run().
    void set_hooks(GtkHooks hooks);
    // Code built around the platform (platform_observer.hpp); none by default.
    void set_observer(std::shared_ptr<GtkPlatformObserver> observer);

    // The GTK objects behind the labels, for that code, on the main thread
    // only; null (none) for an unknown label. A web view that still waits to
    // be made is made now.
    GtkApplication* gtk_application();
    GtkWindow* gtk_window(std::string_view label);
    WebKitWebView* gtk_web_view(std::string_view label);
    // Where the core last placed a web view (logical points).
    std::optional<Rect> webview_bounds(std::string_view label);

    // Runs the application until it quits: `setup` runs on the main thread
    // before any other event; an error from it stops the process. When the
    // application already runs, this asks that instance to come forward and
    // returns. Returns the process exit code.
    int run(std::function<Result<void>()> setup);
    void quit();

    Result<void> emit(std::string_view webview, std::string_view event,
                      const std::string& payload_json) override;
    Result<void> eval_script(std::string_view webview, const std::string& script) override;
    bool channel_send(std::uint64_t channel, const json& message) override;
    Result<std::uint64_t> bind_channel(std::string_view webview, std::uint64_t page_channel) override;

    bool window_exists(std::string_view window) override;
    Result<void> create_window(const WindowSpec& spec) override;
    Result<void> show_window(std::string_view window) override;
    Result<void> hide_window(std::string_view window) override;
    Result<void> focus_window(std::string_view window) override;
    Result<void> set_window_title(std::string_view window, const std::string& title) override;
    Result<void> close_window(std::string_view window) override;
    Result<WindowState> window_state(std::string_view window) override;
    Result<Size> window_inner_size(std::string_view window) override;
    Result<double> window_scale_factor(std::string_view window) override;
    Result<void> request_window_attention(std::string_view window, AttentionKind kind) override;

    bool webview_exists(std::string_view webview) override;
    Result<void> create_webview(const WebViewSpec& spec) override;
    Result<void> close_webview(std::string_view webview) override;
    Result<void> set_webview_bounds(std::string_view webview, const Rect& logical) override;
    Result<void> focus_webview(std::string_view webview) override;
    Result<void> navigate_webview(std::string_view webview, const std::string& url) override;
    Result<void> reload_webview(std::string_view webview) override;
    Result<void> webview_history(std::string_view webview, HistoryStep step) override;
    Result<std::string> webview_url(std::string_view webview) override;

    Result<void> set_app_menu(const std::vector<MenuItem>& menu) override;
    Result<void> popup_context_menu(std::string_view window,
                                    const std::vector<MenuItem>& items) override;
    void message_dialog(const DialogSpec& spec,
                        std::function<void(std::optional<std::string>)> on_answer) override;
    Result<void> notify(const Notification& notification) override;
    void notify_reminder(const Notification& notification, std::function<void(Result<void>)> on_done) override;
    void request_notification_permission(std::function<void(bool granted)> on_answer) override;
    void set_badge(std::optional<std::int64_t> count) override;
    void request_user_attention(AttentionKind kind) override;

    Result<ToolOutput> system_tool(const std::vector<std::string>& argv) override;

    void run_on_main(std::function<void()> task) override;
    std::optional<std::filesystem::path> data_dir() override;
    std::vector<std::filesystem::path> chrome_local_state_fallbacks(const std::filesystem::path& home) override;

    class Impl;  // the GTK side, in gtk_impl.hpp

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace quilmera
