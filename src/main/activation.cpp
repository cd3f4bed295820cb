#include "main/activation.hpp"

#include <array>
#include <mutex>

#include "main/app.hpp"
#include "main/chrome_window.hpp"
#include "main/events.hpp"
#include "main/main_window.hpp"
#include "main/outgoing_links.hpp"
#include "main/service_files.hpp"
#include "main/service_webviews.hpp"
#include "main/unread.hpp"

namespace quilmera {

namespace {

bool is_pane(const std::string& id) { return id == "claude" || id == "suivi"; }

void set_active(App& app, const std::string& id) {
    std::lock_guard lock(app.state().active_mutex);
    app.state().active = id;
}

}  // namespace

void activate_view(App& app, const std::string& id) {
    Platform& platform = app.platform();
    if (!is_pane(id)) {
        auto service = find_service(app, id);
        if (!service) return;
        if (service->kind == ServiceKind::App) {
            (void)platform.system_tool({"open", "-a", service->app});  // `open` returns once started
            return;
        }
        if (service->kind == ServiceKind::Chrome) {
            // pgrep and the window search are awaited: off the caller's thread.
            app.spawn([&app, chrome = *service](std::stop_token) { raise_chrome_window(app, chrome); });
            return;
        }
    }
    set_active(app, id);
    if (auto state = platform.window_state(kMainWindow); state && state->focused) clear_unread(app, id);
    layout_service_webviews(app);
    std::vector<Service> services;
    {
        std::lock_guard lock(app.state().services_mutex);
        services = app.state().services;
    }
    for (const auto& service : services)
        if (service.kind == ServiceKind::Web && service.id == id && platform.webview_exists(id))
            (void)platform.focus_webview(id);
    // Set once more at the end: of two activations running at once (the
    // main thread and a link's thread), the one that ends last is the view.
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

namespace {

struct ShowServiceArgs {
    std::string id;
    static constexpr auto keys() { return std::array{arg<&ShowServiceArgs::id>("id")}; }
};

Result<Answer> show_service(const Call& call, const ShowServiceArgs& args) {
    activate_view(call.app, args.id);
    return Answer(nullptr);
}

}  // namespace

std::vector<Command> activation_commands() {
    return {command<ShowServiceArgs>("show_service", {Capability::ShellPage}, show_service)};
}

}  // namespace quilmera
