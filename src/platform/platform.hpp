#pragma once
// The seam between the core and the desktop shell. The core asks for every
// window, web view, menu, dialog, notification and system-tool operation
// through this interface; gtk/ draws them for real, headless/ records them.
// Every operation may be called from any thread: emit, eval_script,
// channel_send, notify, set_badge, request_user_attention and run_on_main
// only queue their work; the others block until the main thread has run
// them, so a caller must not hold a lock that the main thread may wait for.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "platform/types.hpp"

namespace quilmera {

class Platform {
public:
    virtual ~Platform() = default;

    // --- events, scripts and channels to pages -------------------------------
    // Delivers `event` with its already serialised JSON payload to the page of
    // the web view `webview`. No web view or no listener: silently dropped.
    virtual Result<void> emit(std::string_view webview, std::string_view event,
                              const std::string& payload_json) = 0;
    virtual Result<void> eval_script(std::string_view webview, const std::string& script) = 0;
    // Sends one message on a page's streaming channel; false once the page has
    // dropped the channel. Callable from any thread.
    virtual bool channel_send(std::uint64_t channel, const json& message) = 0;
    // The number by which the core sends on the channel that the page of
    // `webview` numbers `page_channel` (the number in its channel token);
    // the same page channel keeps its number. Fails past
    // kMaxChannelsPerWebView channels of one page. Main thread.
    virtual Result<std::uint64_t> bind_channel(std::string_view webview, std::uint64_t page_channel) = 0;

    // --- windows -------------------------------------------------------------
    virtual bool window_exists(std::string_view window) = 0;
    virtual Result<void> create_window(const WindowSpec& spec) = 0;
    virtual Result<void> show_window(std::string_view window) = 0;
    virtual Result<void> hide_window(std::string_view window) = 0;
    virtual Result<void> focus_window(std::string_view window) = 0;
    virtual Result<void> set_window_title(std::string_view window, const std::string& title) = 0;
    // Destroys the window and its web views at once (no close request).
    virtual Result<void> close_window(std::string_view window) = 0;
    virtual Result<WindowState> window_state(std::string_view window) = 0;
    // Inner size in physical pixels, and the scale from logical to physical.
    virtual Result<Size> window_inner_size(std::string_view window) = 0;
    virtual Result<double> window_scale_factor(std::string_view window) = 0;
    virtual Result<void> request_window_attention(std::string_view window, AttentionKind kind) = 0;

    // --- web views -----------------------------------------------------------
    virtual bool webview_exists(std::string_view webview) = 0;
    virtual Result<void> create_webview(const WebViewSpec& spec) = 0;
    virtual Result<void> close_webview(std::string_view webview) = 0;
    virtual Result<void> set_webview_bounds(std::string_view webview, const Rect& logical) = 0;
    virtual Result<void> focus_webview(std::string_view webview) = 0;
    virtual Result<void> navigate_webview(std::string_view webview, const std::string& url) = 0;
    virtual Result<void> reload_webview(std::string_view webview) = 0;
    virtual Result<void> webview_history(std::string_view webview, HistoryStep step) = 0;
    virtual Result<std::string> webview_url(std::string_view webview) = 0;

    // --- menus, dialogs, notifications, badge --------------------------------
    virtual Result<void> set_app_menu(const std::vector<MenuItem>& menu) = 0;
    virtual Result<void> popup_context_menu(std::string_view window,
                                            const std::vector<MenuItem>& items) = 0;
    // Shows a native message dialog; `on_answer` runs later on a dialog
    // thread with the label of the button pressed (none when dismissed).
    virtual void message_dialog(const DialogSpec& spec,
                                std::function<void(std::optional<std::string>)> on_answer) = 0;
    virtual Result<void> notify(const Notification& notification) = 0;
    // A notification of the application's own, a reminder the user asked
    // for: never dropped to keep pages' floods off the desktop. `on_done`
    // runs later, on any thread, with whether the desktop took it.
    virtual void notify_reminder(const Notification& notification, std::function<void(Result<void>)> on_done) = 0;
    // Asks once whether notifications may be shown; `on_answer` runs later,
    // on any thread.
    virtual void request_notification_permission(std::function<void(bool granted)> on_answer) = 0;
    // The application-wide badge: a count, or none to clear it.
    virtual void set_badge(std::optional<std::int64_t> count) = 0;
    virtual void request_user_attention(AttentionKind kind) = 0;

    // --- system tools ("open", "osascript", "pgrep") -------------------------
    // Receives the macOS argv and runs the nearest equivalent; blocks until it
    // ends, so callers that must not wait call it from a thread of their own.
    virtual Result<ToolOutput> system_tool(const std::vector<std::string>& argv) = 0;

    // --- threads and paths ---------------------------------------------------
    // Queues `task` to run on the main thread; callable from any thread.
    virtual void run_on_main(std::function<void()> task) = 0;
    // The application data folder, or none when it cannot be resolved.
    virtual std::optional<std::filesystem::path> data_dir() = 0;
    // Where this desktop's Chrome keeps its profile list ("Local State")
    // under `home`, besides the system's own place: none by default.
    virtual std::vector<std::filesystem::path> chrome_local_state_fallbacks(const std::filesystem::path& home) {
        (void)home;
        return {};
    }
};

}  // namespace quilmera
