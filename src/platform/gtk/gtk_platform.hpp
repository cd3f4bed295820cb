#pragma once
// The desktop platform on GTK 3 and WebKitGTK. The GLib main loop is the
// main thread.

#include "platform/platform.hpp"

namespace quilmera {

class GtkPlatform : public Platform {
public:
    GtkPlatform();
    ~GtkPlatform() override;

    // Runs the GTK main loop until the application quits.
    void run();
    void quit();

    Result<void> emit(std::string_view webview, std::string_view event,
                      const std::string& payload_json) override;
    Result<void> eval_script(std::string_view webview, const std::string& script) override;
    bool channel_send(std::uint64_t channel, const json& message) override;

    bool window_exists(std::string_view window) override;
    Result<void> create_window(const WindowSpec& spec) override;
    Result<void> show_window(std::string_view window) override;
    Result<void> hide_window(std::string_view window) override;
    Result<void> focus_window(std::string_view window) override;
    Result<void> set_window_title(std::string_view window, const std::string& title) override;
    Result<Size> window_inner_size(std::string_view window) override;
    Result<double> window_scale_factor(std::string_view window) override;
    Result<void> request_window_attention(std::string_view window, AttentionKind kind) override;

    bool webview_exists(std::string_view webview) override;
    Result<void> create_webview(const WebViewSpec& spec) override;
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
    void set_badge(std::optional<std::int64_t> count) override;
    void request_user_attention(AttentionKind kind) override;

    Result<ToolOutput> system_tool(const std::vector<std::string>& argv) override;

    void run_on_main(std::function<void()> task) override;
    std::optional<std::filesystem::path> data_dir() override;
};

}  // namespace quilmera
