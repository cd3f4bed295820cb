#include "platform/gtk/gtk_platform.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "context/app_identity.hpp"

namespace quilmera {

namespace {
// Windows and web views come with the start-up of the real shell; until
// then the operations answer that they are not available.
Err not_yet() { return Err{"opération indisponible sur cette plateforme"}; }
}  // namespace

GtkPlatform::GtkPlatform() = default;
GtkPlatform::~GtkPlatform() = default;

void GtkPlatform::run() { gtk_main(); }
void GtkPlatform::quit() { gtk_main_quit(); }

Result<void> GtkPlatform::emit(std::string_view, std::string_view, const std::string&) { return {}; }
Result<void> GtkPlatform::eval_script(std::string_view, const std::string&) { return not_yet(); }
bool GtkPlatform::channel_send(std::uint64_t, const json&) { return false; }

bool GtkPlatform::window_exists(std::string_view) { return false; }
Result<void> GtkPlatform::create_window(const WindowSpec&) { return not_yet(); }
Result<void> GtkPlatform::show_window(std::string_view) { return not_yet(); }
Result<void> GtkPlatform::hide_window(std::string_view) { return not_yet(); }
Result<void> GtkPlatform::focus_window(std::string_view) { return not_yet(); }
Result<void> GtkPlatform::set_window_title(std::string_view, const std::string&) { return not_yet(); }
Result<Size> GtkPlatform::window_inner_size(std::string_view) { return not_yet(); }
Result<double> GtkPlatform::window_scale_factor(std::string_view) { return not_yet(); }
Result<void> GtkPlatform::request_window_attention(std::string_view, AttentionKind) { return not_yet(); }

bool GtkPlatform::webview_exists(std::string_view) { return false; }
Result<void> GtkPlatform::create_webview(const WebViewSpec&) { return not_yet(); }
Result<void> GtkPlatform::set_webview_bounds(std::string_view, const Rect&) { return not_yet(); }
Result<void> GtkPlatform::focus_webview(std::string_view) { return not_yet(); }
Result<void> GtkPlatform::navigate_webview(std::string_view, const std::string&) { return not_yet(); }
Result<void> GtkPlatform::reload_webview(std::string_view) { return not_yet(); }
Result<void> GtkPlatform::webview_history(std::string_view, HistoryStep) { return not_yet(); }
Result<std::string> GtkPlatform::webview_url(std::string_view) { return not_yet(); }

Result<void> GtkPlatform::set_app_menu(const std::vector<MenuItem>&) { return not_yet(); }
Result<void> GtkPlatform::popup_context_menu(std::string_view, const std::vector<MenuItem>&) { return not_yet(); }
void GtkPlatform::message_dialog(const DialogSpec&, std::function<void(std::optional<std::string>)>) {}
Result<void> GtkPlatform::notify(const Notification&) { return not_yet(); }
void GtkPlatform::set_badge(std::optional<std::int64_t>) {}
void GtkPlatform::request_user_attention(AttentionKind) {}

Result<ToolOutput> GtkPlatform::system_tool(const std::vector<std::string>&) { return not_yet(); }

void GtkPlatform::run_on_main(std::function<void()> task) {
    auto owned = std::make_unique<std::function<void()>>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        owned.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::optional<std::filesystem::path> GtkPlatform::data_dir() { return app_data_dir(); }

}  // namespace quilmera
