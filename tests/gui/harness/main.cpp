// The GTK platform with stand-ins for what the application context will
// provide (page API, admission, app protocol), so that the GUI tests can
// drive the real windows, web views and bridge.
//
// QUILMERA_TEST_SERVICES: a JSON list of {"id", "url"}: one service web view
// each, the first one shown beside the sidebar.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "context/app_url.hpp"
#include "main/app.hpp"
#include "main/setup.hpp"
#include "page_api_stub.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/test_hooks.hpp"

namespace quilmera {
namespace {

// Runs the real GTK platform and App for the GUI tests, with a test admission rule, two test
// command handlers, an inline shell page and a minimal app-protocol server. main wires App into
// the platform's hooks and then runs setup inside platform.run. setup builds the menu bar, creates
// window "main" with the "shell" web view covering it, then adds the listed service views on top.
// The shell's 72px dark sidebar matches the x offset of the first service view.
constexpr const char* kShellPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Quilmera</title>
<style>body{margin:0;background:#e8eef5;font:14px sans-serif}#side{position:fixed;left:0;top:0;bottom:0;width:72px;background:#1d2733}</style>
</head><body><div id="side"></div><h1 style="margin-left:90px">Quilmera</h1>
<script>
window.received = [];
__quilmeraTest.listen("hello", (e) => window.received.push(e.payload));
__quilmeraTest.invoke("js_log", {msg: "page d’accueil chargée"});
</script></body></html>)";

// Returning nullopt admits the call, and a string refuses it with that message. The shell view on
// an app URL may call any command. Other views in "main", on app or https pages, get only
// web_debug and web_notify.
std::optional<std::string> stand_in_admission(const PageCall& call) {
    bool local = is_app_url(call.caller.url);
    bool https = call.caller.url.starts_with("https://");
    if (local && call.caller.webview == "shell") return std::nullopt;
    if (call.caller.window == "main" && (local || https) &&
        (call.command == "web_debug" || call.command == "web_notify"))
        return std::nullopt;
    return "Command " + call.command + " not allowed by ACL";
}

void register_stand_in_handlers(App& app) {
    // A late answer from another thread, as the drafting command gives.
    app.dispatcher().register_async_handler("wa_draft", [](Call call, Responder respond) {
        // The responder and the instruction text are captured by value because the handler returns
        // before the detached thread answers 150 ms later.
        std::thread([respond, text = call.args.text("instruction")] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            respond(json("brouillon : " + text));
        }).detach();
    });
    // Messages on a page's streaming channel, from another thread.
    app.dispatcher().register_handler("pty_spawn", [](const Call& call) -> Result<json> {
        auto channel = call.args.channel("onData");
        Platform* platform = &call.app.platform();
        std::thread([platform, channel] {
            // This sends three messages, {"n":0}, {"n":1} and {"n":2}, from a thread other than
            // the one that handled the call. The handler returns null without waiting for them.
            for (int i = 0; i < 3; ++i) platform->channel_send(channel.id, json{{"n", i}});
        }).detach();
        return json(nullptr);
    });
}

Result<void> setup(App& app) {
    Platform& platform = app.platform();
    MenuItem view{MenuItem::Kind::Submenu, "", "Affichage"};
    view.children = {{MenuItem::Kind::Item, "go:claude", "Accueil", "CmdOrCtrl+1"},
                     {MenuItem::Kind::Separator},
                     {MenuItem::Kind::Item, "reload", "Recharger le service", "CmdOrCtrl+R"}};
    MenuItem edit{MenuItem::Kind::Submenu, "", "Édition"};
    edit.children = {{MenuItem::Kind::Predefined, "", "Copier", "", "copy"}};
    TRY_VOID(platform.set_app_menu({view, edit}));
    WindowSpec main{"main", "Quilmera", {1400, 900}, Size{800, 500}};
    TRY_VOID(platform.create_window(main));
    auto inner = TRY(platform.window_inner_size("main"));
    double scale = TRY(platform.window_scale_factor("main"));
    WebViewSpec shell;
    shell.window = "main";
    shell.label = "shell";
    shell.url = "index.html";
    // Bounds are in logical units, so the physical inner size is divided by the scale. For
    // example, 2800×1800 at scale 2 gives 1400×900.
    shell.bounds = {0, 0, inner.width / scale, inner.height / scale};
    shell.auto_resize = true;
    TRY_VOID(platform.create_webview(shell));

    const char* services = std::getenv("QUILMERA_TEST_SERVICES");
    // If the variable is unset, the list is an empty array, so only the shell view is created.
    json list = services ? json::parse(services, nullptr, false) : json::array();
    bool first = true;
    for (const auto& service : list) {
        WebViewSpec spec;
        spec.window = "main";
        spec.label = service.value("id", "");
        spec.url = service.value("url", "");
        spec.user_agent = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                          "Version/26.0 Safari/605.1.15";
        std::array<std::uint8_t, 16> id{};
        // The first 16 bytes of the label are copied, and the rest of the array stays zero. So
        // "site" fills four bytes, and two labels that share their first 16 bytes get the same
        // store id.
        for (std::size_t i = 0; i < spec.label.size() && i < id.size(); ++i) id[i] = spec.label[i];
        spec.data_store_id = id;
        spec.background_throttling = false;
        spec.file_drop = false;
        // The first service sits just right of the sidebar and fills the rest of the width. Later
        // ones are parked off-screen at x = −30000.
        spec.bounds = first ? Rect{72, 0, inner.width / scale - 72, inner.height / scale} : Rect{-30000, 0, 800, 600};
        first = false;
        TRY_VOID(platform.create_webview(spec));
    }
    // The shell view is focused last because it was created before the service views.
    TRY_VOID(platform.focus_webview("shell"));
    return {};
}

}  // namespace
}  // namespace quilmera

int main() {
    using namespace quilmera;
    GtkPlatform platform;
    App app(platform);
    register_commands(app);
    register_stand_in_handlers(app);
    app.set_admission(stand_in_admission);

    GtkHooks hooks;
    hooks.page_call = [&app](const PageCall& call, Responder respond) { app.handle_page_call(call, respond); };
    hooks.admission = [&app](const PageCall& call) { return app.admission_refusal(call); };
    hooks.menu = [&app](const std::string& id) { app.handle_menu(id); };
    hooks.window_event = [&app](const std::string& window, WindowEvent event) {
        return app.handle_window_event(window, event);
    };
    hooks.app_protocol = [](const std::string& url) {
        // Only URLs starting with the app origin followed by "/index.html" get the shell page.
        // Every other URL gets a 500.
        if (url.starts_with(std::string(kAppOrigin) + "/index.html")) return AssetResponse{200, "text/html", kShellPage};
        return AssetResponse{500, "text/plain", "asset not found: " + url};
    };
    hooks.page_api_scripts = {std::string(kPageApiStub)};
    platform.set_hooks(std::move(hooks));
    install_test_hooks(platform);
    int code = platform.run([&app] { return setup(app); });
    // std::_Exit skips destructors and stdio flushing, so pending output is flushed here or it
    // would be lost.
    std::fflush(stdout);
    std::_Exit(code);
}
