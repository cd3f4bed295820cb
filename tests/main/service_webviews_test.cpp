// Service web views on the headless platform: store identifiers, layout and
// activation, the page callbacks, link routing, downloads and browser_nav.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "main/activation.hpp"
#include "main/app.hpp"
#include "main/browser_nav.hpp"
#include "main/page_scripts.hpp"
#include "main/service_files.hpp"
#include "main/service_webviews.hpp"
#include "platform/headless/headless_platform.hpp"
#include "shell_app.hpp"
#include "startup/startup.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace quilmera {
namespace {

// Writes each of the 16 store-id bytes as two lowercase hex digits, keeping the leading zero (a
// byte of 5 gives "05"). The 32-character result is the same text the headless platform records
// under "data_store_id".
std::string hex(const std::array<std::uint8_t, 16>& bytes) {
    std::string out;
    for (auto b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

// The ids "gmail", "meet" and "agenda" all get one fixed 16-byte store, and "whatsapp" gets a
// fixed store of its own. Any other id gets a value that depends only on the id: "mon-site" yields
// the same value on both calls, and that value differs from the shared store.
TEST(DataStoreId, FixedStoresAndHashes) {
    EXPECT_EQ(hex(data_store_id("abc")), "4b57410519a21fe7ac514241f784ab7b");
    EXPECT_EQ(hex(data_store_id("")), "25232284e49cf2cbe49cf2cb25232284");
    auto google = data_store_id("gmail");
    EXPECT_EQ(std::string(google.begin(), google.end()), "quilmera-goog-01");
    EXPECT_EQ(data_store_id("meet"), google);
    EXPECT_EQ(data_store_id("agenda"), google);
    auto whatsapp = data_store_id("whatsapp");
    EXPECT_EQ(std::string(whatsapp.begin(), whatsapp.end()), "quilmera-wa-0001");
    EXPECT_NE(data_store_id("mon-site"), google);
    EXPECT_EQ(data_store_id("mon-site"), data_store_id("mon-site"));
}

// After the three scripts of every service page, the WhatsApp page gets the
// page library (its configuration first, the library unchanged from
// node_modules, a guard that logs its failure), then the capture script.
TEST(PageScripts, WhatsAppGetsTheLibraryThenTheCapture) {
    HeadlessPlatform platform(std::nullopt);
    App app(platform);
    // The app is wired as at start-up before its page scripts are asked for.
    wire_core(app);
    const auto every = service_page_scripts(app, "gmail");
    const auto whatsapp = service_page_scripts(app, "whatsapp");
    ASSERT_EQ(every.size(), 3u);
    ASSERT_EQ(whatsapp.size(), 5u);
    // The three scripts every service gets come first, in the same order, in the "whatsapp" list,
    // so its two extra scripts are only appended after them.
    EXPECT_TRUE(std::equal(every.begin(), every.end(), whatsapp.begin()));

    const std::filesystem::path source(QUILMERA_SOURCE_DIR);
    const std::string prelude =
        "window.WPPConfig = { deviceName: false, poweredBy: null, disableGoogleAnalytics: true, googleAnalyticsId: "
        "null, linkPreviewApiServers: null, sendStatusToDevice: false, syncAllStatus: false };";
    // Pinning the configuration's length at 191 characters means a change to it shows up here as
    // well as in the full comparison below.
    EXPECT_EQ(prelude.size(), 191u);
    // The expected script is the prelude, a newline, "try {", the library file read byte for byte,
    // and a catch. The catch sends the error message through __quilmeraInvoke('web_debug', …), and
    // its inner try swallows a failure of that report itself.
    const std::string library =
        prelude + "\ntry {\n" + test::read_file(source / "node_modules/@wppconnect/wa-js/dist/wppconnect-wa.js") +
        "\n} catch (e) { try { window.__quilmeraInvoke('web_debug', { msg: '[suivi] wa-js a planté : ' + "
        "(e && e.message) }); } catch (_) {} }";
    // EXPECT_TRUE with == is used rather than EXPECT_EQ, so a mismatch prints only the first 300
    // characters of the script instead of the whole library.
    EXPECT_TRUE(whatsapp[3] == library) << whatsapp[3].substr(0, 300);
    EXPECT_TRUE(whatsapp[4] == test::read_file(source / "scripts/wa_capture.js"));
}

class ServiceViews : public test::ShellApp {
protected:
    // Five services are set up. "site" is built directly with its last flag true, and the tests
    // below treat it as the browser-mode service. "gmail", "agenda" and "meet" are ordinary web
    // services. "chrome1" is of kind "chrome" with profile "Profile 2" and gets no view.
    ServiceViews() {
        set_services({Service{"site", "Site", "web", "https://site.example/", true},
                      make_web_service("gmail", "Gmail", "https://mail.google.com/", ""),
                      make_web_service("agenda", "Agenda", "https://calendar.google.com/", ""),
                      make_web_service("meet", "Meet", "https://meet.google.com/", ""),
                      Service{"chrome1", "Chrome", "chrome", "", false, "Profile 2", "Léa"}});
    }

    // Window "main" at that inner size, its shell page and the web
    // services' views; the records start empty.
    void open_window(Size inner = {1400, 900}) {
        ASSERT_TRUE(platform_.create_window({"main", "Quilmera", inner}).ok());
        WebViewSpec shell;
        shell.window = "main";
        shell.label = "shell";
        ASSERT_TRUE(platform_.create_webview(shell).ok());
        // The list is copied under services_mutex, so the loop below creates views without holding
        // that lock.
        std::vector<Service> services;
        {
            std::lock_guard lock(app_.state().services_mutex);
            services = app_.state().services;
        }
        for (const auto& s : services) {
            if (s.kind == "web") {
                ASSERT_TRUE(create_service_webview(app_, s).ok());
            }
        }
        // Records are cleared so each test sees only what its own steps cause, not the window and
        // view creation.
        platform_.clear_records();
    }

    json last(const std::string& kind, const std::string& name) {
        auto all = records(kind, name);
        // An empty result gives json null, so a chained ["payload"] compares unequal instead of
        // reading past an empty vector.
        return all.empty() ? json(nullptr) : all.back();
    }

    json bounds_of(const std::string& label) {
        // This returns the first matching record, not the last. Tests clear records before each
        // activation, so the first one is that activation's.
        for (const auto& r : records("platform", "set_webview_bounds"))
            if (r["webview"] == label) return r["bounds"];
        return nullptr;
    }

    // Sends "browser_nav" through the app's command path with the given arguments, as the shell
    // page would.
    Result<json> nav(json args) { return call("browser_nav", std::move(args)); }
};

TEST_F(ServiceViews, CreatedWithTheirAttributesOrRefused) {
    // With no window "main", creation fails with "fenêtre absente" before the address is looked
    // at. Once the window exists, an unparsable address gives "adresse invalide".
    EXPECT_EQ(create_service_webview(app_, make_web_service("x", "X", "https://x/", "")).error(), "fenêtre absente");
    ASSERT_TRUE(platform_.create_window({"main", "Quilmera", {1400, 900}}).ok());
    EXPECT_EQ(create_service_webview(app_, make_web_service("x", "X", "pas une adresse", "")).error(),
              "adresse invalide");
    ASSERT_TRUE(create_service_webview(app_, make_web_service("gmail", "Gmail", "https://mail.google.com/", "")).ok());
    auto created = records("platform", "create_webview");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]["user_agent"], std::string(kServiceUserAgent));
    // Pinning the user agent's length at 117 catches any change to that string.
    EXPECT_EQ(created[0]["user_agent"].get<std::string>().size(), 117u);
    EXPECT_EQ(created[0]["data_store_id"], hex(data_store_id("gmail")));
    // A new view starts off-screen at x −30000, 800×600, until layout places it. Its 3 init
    // scripts match the count every non-"whatsapp" page gets.
    EXPECT_EQ(created[0]["bounds"], json({{"x", -30000}, {"y", 0}, {"width", 800}, {"height", 600}}));
    EXPECT_EQ(created[0]["init_scripts"], 3);
    EXPECT_EQ(created[0]["background_throttling"], false);
    EXPECT_EQ(created[0]["file_drop"], false);
    // A second view for an id that already has one is refused, even with a different name and
    // address.
    EXPECT_FALSE(create_service_webview(app_, make_web_service("gmail", "G", "https://g/", "")).ok());
}

TEST_F(ServiceViews, LayoutFollowsTheActiveView) {
    open_window();
    activate_view(app_, "site");
    // In a 1400×900 window, the active view starts at x 72, y 40. Its size is 1400−72 = 1328 by
    // 900−40 = 860. An inactive view keeps width 1328 but takes the full height 900, and is parked
    // at x −21400.
    EXPECT_EQ(bounds_of("site"), json({{"x", 72}, {"y", 40}, {"width", 1328}, {"height", 860}}));
    EXPECT_EQ(bounds_of("gmail"), json({{"x", -21400}, {"y", 0}, {"width", 1328}, {"height", 900}}));
    EXPECT_EQ(last("event", "active")["payload"], "site");
    EXPECT_EQ(last("platform", "focus_webview")["webview"], "site");

    platform_.clear_records();
    // "suivi" has no service view, yet it is accepted: the site view is parked, focus goes back to
    // the shell, and the active event carries "suivi".
    activate_view(app_, "suivi");
    EXPECT_EQ(bounds_of("site")["x"], -21400);
    EXPECT_EQ(last("platform", "focus_webview")["webview"], "shell");
    EXPECT_EQ(last("event", "active")["payload"], "suivi");

    platform_.clear_records();
    activate_view(app_, "inconnu");
    // An unknown id leaves no record at all: no layout, no focus, no event.
    EXPECT_TRUE(platform_.records().empty()) << json(platform_.records());
    // Not shown in the window: Chrome is brought forward by system tools,
    // from a thread of its own, and nothing else changes.
    activate_view(app_, "chrome1");
    // The launch runs on another thread, so the test waits for records. Every record must then be
    // a system_tool one, and the active id read under active_mutex stays "suivi".
    EXPECT_TRUE(test::eventually([&] { return !platform_.records().empty(); }));
    for (const auto& record : platform_.records()) EXPECT_EQ(record.value("platform", ""), "system_tool") << record;
    std::lock_guard lock(app_.state().active_mutex);
    EXPECT_EQ(app_.state().active, "suivi");
}

TEST_F(ServiceViews, ANarrowWindowStillGivesWidthOne) {
    open_window({70, 30});
    activate_view(app_, "site");
    // With a 70×30 window, 70−72 and 30−40 would both go below zero. The size is held at 1×1 while
    // the offset stays 72, 40.
    EXPECT_EQ(bounds_of("site"), json({{"x", 72}, {"y", 40}, {"width", 1}, {"height", 1}}));
}

TEST_F(ServiceViews, PageCallbacks) {
    open_window();
    auto site = *platform_.webview_callbacks("site");
    auto gmail = *platform_.webview_callbacks("gmail");

    // Microphone-and-camera and camera requests are granted. Any other kind is left to the
    // platform's default decision.
    EXPECT_EQ(gmail.on_permission_request(PermissionKind::MicrophoneAndCamera), PermissionDecision::Grant);
    EXPECT_EQ(gmail.on_permission_request(PermissionKind::Camera), PermissionDecision::Grant);
    EXPECT_EQ(gmail.on_permission_request(PermissionKind::Other), PermissionDecision::Default);

    site.on_title_changed("Exemple");
    gmail.on_title_changed("Boîte (3)");
    // Only one page-title event is expected: site's "Exemple", sent to "shell" with payload [id,
    // title]. Gmail's "Boîte (3)" produces none here; the replay test below shows it as badge 3.
    EXPECT_EQ(records("event", "page-title"), std::vector<json>({{{"event", "page-title"}, {"target", "shell"},
                                                                  {"payload", {"site", "Exemple"}}}}));
    gmail.on_page_load("https://mail.google.com/a", PageLoadPhase::Started);
    gmail.on_page_load("https://mail.google.com/b", PageLoadPhase::Finished);
    auto urls = records("event", "page-url");
    ASSERT_EQ(urls.size(), 2u);
    // Both load phases emit a page-url event, and the later one carries the address where loading
    // finished.
    EXPECT_EQ(urls[1]["payload"], json({"gmail", "https://mail.google.com/b"}));

    // Files and the app's own pages are refused, and so is what cannot be
    // read, whoever reads it.
    for (const char* refused : {"file:///etc/passwd", "FILE:///tmp/x", "file:etc/passwd", "", "/etc/passwd",
                                " file:///etc/passwd", "fi le:///etc/passwd", "https://[::1/", "https://a b/",
                                "http://999.999.999.999/", "quilmera://localhost/index.html", "QUILMERA://localhost/",
                                "quilmera://evil.example/index.html", "quilmera:index.html"})
        EXPECT_FALSE(gmail.on_navigation(refused)) << refused;
    // Blob, about, data and mailto addresses pass, and plain http passes as well as https.
    for (const char* allowed : {"https://mail.google.com/", "blob:https://mail.google.com/1", "about:blank",
                                "about:srcdoc", "data:text/html,x", "http://site.example/a?b#c", "mailto:a@b"})
        EXPECT_TRUE(gmail.on_navigation(allowed)) << allowed;

    // A browser-mode service keeps its links, the user's or not.
    site.on_new_window("https://site.example/autre", false);
    // Even with the user flag false, the link is loaded into the site view itself through
    // navigate_webview.
    EXPECT_EQ(last("platform", "navigate_webview"),
              json({{"platform", "navigate_webview"}, {"webview", "site"}, {"url", "https://site.example/autre"}}));
}

// Service pages may load, and count, before the shell page listens: once it
// has loaded it hears every service's address and count again.
TEST_F(ServiceViews, TheShellPageHearsAgainWhatWasSentBeforeItListened) {
    test::ShellApp::open_window();  // as start-up opens it, the shell page's callbacks with it
    // This title change happens before the shell page has loaded, so its count can only reach the
    // shell through the replay.
    platform_.webview_callbacks("gmail")->on_title_changed("Boîte (3)");
    auto shell = *platform_.webview_callbacks("shell");
    platform_.clear_records();
    shell.on_page_load("quilmera://localhost/index.html", PageLoadPhase::Started);
    // Only the Finished phase triggers the replay; Started sends nothing.
    EXPECT_TRUE(records("event", "page-url").empty());

    shell.on_page_load("quilmera://localhost/index.html", PageLoadPhase::Finished);
    std::vector<json> urls;
    for (const auto& r : records("event", "page-url")) urls.push_back(r["payload"]);
    // The replay follows the service order and covers the four "web" services only; "chrome1" has
    // no address. The single badge is gmail's 3, taken from "Boîte (3)".
    EXPECT_EQ(urls, std::vector<json>({{"site", "https://site.example/"}, {"gmail", "https://mail.google.com/"},
                                       {"agenda", "https://calendar.google.com/"},
                                       {"meet", "https://meet.google.com/"}}));
    std::vector<json> badges;
    for (const auto& r : records("event", "badge")) badges.push_back(r["payload"]);
    EXPECT_EQ(badges, std::vector<json>({{"gmail", 3}}));
}

// One link per action of the user's: a request with none, from outside
// the user's gesture, or after the action was spent is refused, and the
// refusals are told in one line once they stop.
TEST_F(ServiceViews, APageOpensOneLinkPerActionOfTheUser) {
    test::TempDir home;
    // HOME points at a temporary folder so web.log is written under it, at Library/Logs/Quilmera.
    test::ScopedEnv env("HOME", home.path().c_str());
    open_window();
    auto gmail = *platform_.webview_callbacks("gmail");
    gmail.on_new_window("https://exemple.fr/sans-action", true);
    gmail.on_user_action();
    // Counting refusals: the request with no action is 1, this out-of-gesture one is 2, and the 99
    // requests for 2 to 100 bring it to 101. Of the two actions that follow, one opens
    // "second-clic" and "encore" is refused, giving 102.
    gmail.on_new_window("https://exemple.fr/hors-du-geste", false);  // the action stays for the next
    gmail.on_new_window("https://exemple.fr/1", true);
    for (int i = 2; i <= 100; ++i) gmail.on_new_window("https://exemple.fr/" + std::to_string(i), true);
    // Actions are not saved up: two before a request still open one link.
    gmail.on_user_action();
    gmail.on_user_action();
    gmail.on_new_window("https://exemple.fr/second-clic", true);
    gmail.on_new_window("https://exemple.fr/encore", true);

    auto log = [&] { return test::read_file(home.path() / "Library/Logs/Quilmera/web.log"); };
    const std::string told = " [app] 102 lien(s) refusé(s) sans action de l’utilisateur\n";
    // Links open and the log is written asynchronously, so the test waits for both the two
    // launches and the summary line.
    EXPECT_TRUE(test::eventually([&] { return tools().size() == 2 && log().find(told) != std::string::npos; }))
        << log();
    std::vector<json> opened;
    // The address is the last argument of each launch command.
    for (const auto& argv : tools()) opened.push_back(argv.back());  // in the Chrome profile
    EXPECT_EQ(opened, std::vector<json>({"https://exemple.fr/1", "https://exemple.fr/second-clic"}));
    // Told once, not one line each.
    std::string text = log();
    // find equal to rfind means "refusé" appears exactly once in the log.
    EXPECT_EQ(text.find("refusé"), text.rfind("refusé")) << text;
}

TEST_F(ServiceViews, LinksGoToTheCalendarTheCallChromeOrTheBrowser) {
    open_window();
    // A calendar link goes to the "agenda" view: it navigates that view, shows the window once and
    // makes "agenda" active.
    route_external_link(app_, "https://calendar.google.com/event?eid=1");
    EXPECT_EQ(last("platform", "navigate_webview")["webview"], "agenda");
    EXPECT_EQ(records("platform", "show_window").size(), 1u);
    EXPECT_EQ(last("event", "active")["payload"], "agenda");

    platform_.clear_records();
    route_external_link(app_, "https://meet.google.com/abc-defg-hij");
    EXPECT_EQ(last("platform", "navigate_webview")["webview"], "meet");

    // The call service's own front page is not a call: the Chrome profile gets it.
    platform_.clear_records();
    // The Chrome launch passes "-na" and the profile directory from the "chrome1" service, then
    // the address last.
    route_external_link(app_, "https://meet.google.com/");
    EXPECT_TRUE(records("platform", "navigate_webview").empty());
    EXPECT_EQ(last("platform", "system_tool")["argv"],
              json({"open", "-na", "Google Chrome", "--args", "--profile-directory=Profile 2",
                    "https://meet.google.com/"}));

    // With only gmail configured and the agenda view closed, a calendar link falls back to a plain
    // "open" of the address.
    set_services({make_web_service("gmail", "Gmail", "https://mail.google.com/", "")});
    ASSERT_TRUE(platform_.close_webview("agenda").ok());
    platform_.clear_records();
    route_external_link(app_, "https://calendar.google.com/x");  // no calendar web view, no Chrome profile
    EXPECT_EQ(last("platform", "system_tool")["argv"], json({"open", "https://calendar.google.com/x"}));

    // Chrome takes web addresses only, whoever hands them over.
    test::TempDir home;
    test::ScopedEnv env("HOME", home.path().c_str());
    platform_.clear_records();
    open_chrome_profile(app_, "Profile 2", "mailto:moi@exemple.fr");
    open_chrome_profile(app_, "Profile 2", "file:///etc/passwd");
    EXPECT_TRUE(records("platform", "system_tool").empty());
    // The log line for the mailto refusal names only the scheme, not the address.
    EXPECT_NE(test::read_file(home.path() / "Library/Logs/Quilmera/web.log").find(" [app] lien refusé : mailto\n"),
              std::string::npos);
}

TEST(Downloads, GoToTheDownloadsFolder) {
    struct Case {
        const char* proposed;
        const char* url;
        const char* home;
        std::string expected;
    };
    // The proposed file name is kept but moved into home/Downloads. With no proposal, the URL's
    // last path segment is used, with the query dropped and percent escapes left as they are. An
    // empty segment, a blob URL or ".." falls back to "telechargement". With no home, the proposed
    // path is kept as given.
    const Case cases[] = {
        {"/tmp/x/rapport.pdf", "https://a/b/c.pdf", "/home/u", "/home/u/Downloads/rapport.pdf"},
        {"", "https://a/b/facture%201.pdf?x=1", "/home/u", "/home/u/Downloads/facture%201.pdf"},
        {"", "https://a/b/", "/home/u", "/home/u/Downloads/telechargement"},
        {"", "blob:zzz", "/home/u", "/home/u/Downloads/telechargement"},
        {"/tmp/..", "https://a/", "/home/u", "/home/u/Downloads/telechargement"},
        {"/tmp/x/rapport.pdf", "https://a/", nullptr, "/tmp/x/rapport.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(download_destination(c.proposed, c.url, c.home ? std::optional<std::filesystem::path>(c.home) : std::nullopt),
                  c.expected)
            << c.url;
}

TEST(BrowserBar, TypedTextBecomesAnAddress) {
    const std::pair<const char*, const char*> cases[] = {
        {"chat", "https://duckduckgo.com/?q=chat"},
        {"  exemple.fr/page ", "https://exemple.fr/page"},
        {"prix du m2 à paris.fr", "https://duckduckgo.com/?q=prix+du+m2+%C3%A0+paris.fr"},
        {"ftp://serveur/fichier", "ftp://serveur/fichier"},
        {"", "https://duckduckgo.com/?q="},
        {"a&b=c", "https://duckduckgo.com/?q=a%26b%3Dc"},
    };
    for (const auto& [typed, expected] : cases) EXPECT_EQ(typed_address(typed), expected) << typed;
}

TEST_F(ServiceViews, BrowserNavActions) {
    open_window();
    // An unknown id returns null and leaves no records.
    EXPECT_EQ(*nav({{"id", "absent"}, {"action", "back"}}), nullptr);
    EXPECT_TRUE(platform_.records().empty());

    EXPECT_EQ(*nav({{"id", "site"}, {"action", "back"}}), nullptr);
    // Back and forward go through webview_history, and the view is focused again.
    EXPECT_EQ(last("platform", "webview_history"), json({{"platform", "webview_history"}, {"webview", "site"}, {"step", "back"}}));
    EXPECT_EQ(last("platform", "focus_webview")["webview"], "site");
    ASSERT_TRUE(nav({{"id", "site"}, {"action", "forward"}}).ok());
    EXPECT_EQ(last("platform", "webview_history")["step"], "forward");
    ASSERT_TRUE(nav({{"id", "site"}, {"action", "reload"}}).ok());
    EXPECT_EQ(records("platform", "reload_webview").size(), 1u);
    ASSERT_TRUE(nav({{"id", "site"}, {"action", "go"}, {"url", "exemple.fr"}}).ok());
    EXPECT_EQ(last("platform", "navigate_webview")["url"], "https://exemple.fr");
    ASSERT_TRUE(nav({{"id", "site"}, {"action", "home"}}).ok());
    // "home" navigates to the service's configured address.
    EXPECT_EQ(last("platform", "navigate_webview")["url"], "https://site.example/");

    platform_.clear_records();
    // An invalid address returns an error and does not focus the view.
    EXPECT_EQ(nav({{"id", "site"}, {"action", "go"}, {"url", "http://[oops/"}}).error(), "adresse invalide");
    EXPECT_TRUE(records("platform", "focus_webview").empty());
    set_services({Service{"site", "Site", "web", "cassé", true}});
    EXPECT_EQ(nav({{"id", "site"}, {"action", "home"}}).error(), "adresse invalide");
    EXPECT_EQ(*nav({{"id", "site"}, {"action", "danse"}}), nullptr);
    // The errors above left no focus record, so the single focus comes from the unknown action
    // "danse". It returns null yet still focuses the view.
    EXPECT_EQ(records("platform", "focus_webview").size(), 1u);

    // The shell page and the summary window are no web services: nothing
    // moves them, whatever the action.
    ASSERT_TRUE(platform_.create_window({"resume", "Résumé", {760, 780}}).ok());
    ASSERT_TRUE(platform_.create_webview({"resume", "resume", "resume.html"}).ok());
    platform_.clear_records();
    // Neither the shell nor the summary view is a service, so each action returns null and leaves
    // no record.
    for (const char* label : {"shell", "resume"})
        for (const char* action : {"go", "home", "reload", "back"})
            EXPECT_EQ(*nav({{"id", label}, {"action", action}, {"url", "https://evil.example/"}}), nullptr);
    EXPECT_TRUE(platform_.records().empty());
}

}  // namespace
}  // namespace quilmera
