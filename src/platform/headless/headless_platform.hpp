#pragma once
// A platform that draws nothing: every operation the core asks for is
// recorded as one JSON object ({"platform": ACTION, ...}, {"event": ...},
// {"channel": ...}) and handed to the sink, and enough state is kept
// (windows, web views, their addresses) for the core's look-ups to behave.

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/main_queue.hpp"
#include "platform/platform.hpp"

namespace quilmera {

class HeadlessPlatform : public Platform {
public:
    using Sink = std::function<void(const json&)>;

    // `data_dir` is the application data folder the core will use.
    explicit HeadlessPlatform(std::optional<std::filesystem::path> data_dir);

    // Where records go; without a sink they are kept for `records()`.
    void set_sink(Sink sink);
    std::vector<json> records() const;
    void clear_records();
    // The records so far, then forgotten, in one step: a record made by
    // another thread meanwhile is kept for the next take, never dropped.
    std::vector<json> take_records();

    MainQueue& main_queue() { return queue_; }

    // Answers the oldest open message dialog as if the user pressed `button`
    // (none: dismissed). False when no dialog is open.
    bool answer_dialog(std::optional<std::string> button);
    // Waits for dialog answer threads started so far.
    void join_dialog_threads();
    ~HeadlessPlatform() override;

    // What `system_tool` reports for a program name (default: exit 0 for
    // "open", 1 for everything else: Chrome is not running, osascript fails).
    void set_tool_output(const std::string& program, ToolOutput output);
    // From now on the desktop refuses reminders with `error` (none: takes them).
    void refuse_reminders(std::optional<std::string> error);
    // Reminders handed over from now on wait for `release_reminders`, which
    // answers them as taken: a desktop that is slow to answer.
    void hold_reminders();
    void release_reminders();

    // The desktop gave the focus to `window` (a window event); focus_window
    // does the same. An empty label: no window of ours has it.
    void set_focused_window(const std::string& window);
    void set_minimized(const std::string& window, bool minimized);
    // The callbacks a web view was created with (tests play the page's part).
    std::optional<WebViewCallbacks> webview_callbacks(std::string_view webview) const;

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
    // Recorded as "notify" once taken, as "notify_refused" while refused.
    void notify_reminder(const Notification& notification, std::function<void(Result<void>)> on_done) override;
    void request_notification_permission(std::function<void(bool granted)> on_answer) override;
    void set_badge(std::optional<std::int64_t> count) override;
    void request_user_attention(AttentionKind kind) override;

    Result<ToolOutput> system_tool(const std::vector<std::string>& argv) override;

    void run_on_main(std::function<void()> task) override;
    std::optional<std::filesystem::path> data_dir() override;

private:
    struct Window {
        WindowSpec spec;
        bool visible = true;
        bool minimized = false;
    };
    struct WebView {
        WebViewSpec spec;
    };

    void record(json entry);
    Result<void> require_window(std::string_view window) const;
    Result<void> require_webview(std::string_view webview) const;

    std::optional<std::filesystem::path> data_dir_;
    MainQueue queue_;

    mutable std::mutex mutex_;  // guards everything below
    Sink sink_;
    std::vector<json> records_;
    std::map<std::string, Window, std::less<>> windows_;
    std::map<std::string, WebView, std::less<>> webviews_;
    std::deque<std::function<void(std::optional<std::string>)>> dialogs_;
    std::vector<std::thread> dialog_threads_;
    std::map<std::string, ToolOutput> tool_outputs_;
    std::map<std::string, std::set<std::uint64_t>, std::less<>> channels_;  // by web view
    std::string focused_window_;
    std::optional<std::string> reminders_refused_;
    bool holding_reminders_ = false;
    std::vector<std::function<void(Result<void>)>> held_reminders_;
};

json menu_to_json(const std::vector<MenuItem>& items);

}  // namespace quilmera
