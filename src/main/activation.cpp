#include "main/activation.hpp"

#include <mutex>

#include "main/app.hpp"
#include "main/events.hpp"
#include "main/outgoing_links.hpp"
#include "main/service_files.hpp"
#include "main/service_webviews.hpp"

namespace quilmera {

namespace {

bool is_pane(const std::string& id) { return id == "claude" || id == "suivi"; }

void set_active(App& app, const std::string& id) {
    std::lock_guard lock(app.state().active_mutex);
    app.state().active = id;
}

}  // namespace

void activate_view(App& app, const std::string& id) {
    std::optional<Service> service;
    if (!is_pane(id)) {
        service = find_service(app, id);
        if (!service || service->kind != "web") return;
    }
    set_active(app, id);
    layout_service_webviews(app);
    Platform& platform = app.platform();
    if (service && platform.webview_exists(id)) (void)platform.focus_webview(id);
    set_active(app, id);
    if (is_pane(id) && platform.webview_exists(kShellWebView)) (void)platform.focus_webview(kShellWebView);
    (void)emit_text_to_shell(app, "active", id);
}

void open_chrome_profile(App& app, const std::string& profile, const std::optional<std::string>& address) {
    std::vector<std::string> argv{"open", "-na", "Google Chrome", "--args", "--profile-directory=" + profile};
    if (address) {
        auto url = admit_outgoing_link(*address, LinkTarget::Browser);
        if (!url) return;
        argv.push_back(url->href());
    }
    (void)app.platform().system_tool(argv);  // starts Chrome and returns, as `open` does
}

}  // namespace quilmera
