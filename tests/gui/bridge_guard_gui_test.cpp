// The bridge against hostile pages, in the real engine: the app's own views
// never leave the app's pages, a remote page's hooks never see a secret,
// the messages that once crashed or were lost get their answer, a frame
// cannot reach the bridge, a page's calls are held to its size, an http
// page stays refused while its view loads an https address, and a page's
// log lines are bounded.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "support/display.hpp"
#include "support/flood_pages.hpp"
#include "support/gui_app.hpp"
#include "support/temp_dir.hpp"
#include "support/web_server.hpp"

namespace quilmera {
namespace {

using test::GuiApp;
using test::GuiAppOptions;
using test::TempDir;
using test::VirtualDisplay;
using test::WebServer;

// The app with one web service, "site", on a page of a local https server:
// "/page.html", or "/framed.html", which holds the flooding frame of
// support/flood_pages.hpp from a second server (another origin).
struct SiteApp {
    explicit SiteApp(const std::string& path = "/page.html")
        : server({{"/page.html", {"text/html", "<!doctype html><title>Site</title><p>site</p>"}},
                  {"/framed.html", {"text/html", test::flood_site_page(frames.url("/frame.html"))}}},
                 &certificate),
          app(display, options(server.url(path))) {}

    GuiAppOptions options(const std::string& url) {
        test::write_services(home.path(),
                             json::array({{{"id", "site"}, {"name", "Site"}, {"kind", "web"}, {"url", url}}}));
        return {home.path(), {{"QUILMERA_TEST_TLS_CERT", certificate.cert.string()}}};
    }

    TempDir certs;
    test::TestCertificate certificate{certs.path()};
    WebServer frames{{{"/frame.html", {"text/html", test::kFloodFramePage}}}, &certificate};
    WebServer server;
    VirtualDisplay display;
    TempDir home;
    GuiApp app;
};

// A server on 127.0.0.1 that takes connections and never answers: a load
// of one of its addresses stays under way for as long as the test runs.
class SilentServer {
public:
    SilentServer() {
        listener_ = GObjectPtr<GSocket>::adopt(
            g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr));
        auto loopback = GObjectPtr<GInetAddress>::adopt(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
        auto address = GObjectPtr<GSocketAddress>::adopt(g_inet_socket_address_new(loopback.get(), 0));
        EXPECT_TRUE(g_socket_bind(listener_.get(), address.get(), TRUE, nullptr));
        EXPECT_TRUE(g_socket_listen(listener_.get(), nullptr));
        auto bound = GObjectPtr<GSocketAddress>::adopt(g_socket_get_local_address(listener_.get(), nullptr));
        port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
        thread_ = std::thread([this] {
            while (!stop_) {
                if (!g_socket_condition_timed_wait(listener_.get(), G_IO_IN, 100000, nullptr, nullptr)) continue;
                if (GSocket* socket = g_socket_accept(listener_.get(), nullptr, nullptr)) {
                    held_.push_back(GObjectPtr<GSocket>::adopt(socket));
                    ++accepted_;
                }
            }
        });
    }
    ~SilentServer() {
        stop_ = true;
        thread_.join();
    }

    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    // Whether a load has reached it, waiting for one.
    bool wait_connection() const {
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(10)))
            if (accepted_ > 0) return true;
        return false;
    }

private:
    GObjectPtr<GSocket> listener_;
    int port_ = 0;
    std::atomic<bool> stop_ = false;
    std::atomic<int> accepted_ = 0;
    std::vector<GObjectPtr<GSocket>> held_;  // the serving thread's own
    std::thread thread_;
};

// The web log's lines once one of them satisfies `done`, waiting for it.
std::optional<std::string> web_log_when(const std::filesystem::path& home,
                                        const std::function<bool(const std::string&)>& done) {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
        std::string text = test::web_log(home);
        if (done(text)) return text;
    }
    return std::nullopt;
}

// Sends the view's document elsewhere by `how` (a script); answers [what
// `how` gave, whether the document was let go]. The two calls to the core
// made after it come back only once the view has decided on the navigation
// (its request reaches the native side before them), and a document let go
// has seen "beforeunload" by then.
json try_to_leave(GuiApp& app, const std::string& view, const std::string& how) {
    return app.eval(view, "let left = false; addEventListener('beforeunload', () => { left = true; });"
                          "const given = await (async () => { " + how + " })();"
                          "for (let i = 0; i < 2; i++) await window.__quilmeraInvoke('?').catch(() => null);"
                          "return [given === undefined ? null : given, left];");
}

TEST(GtkBridgeGuards, AppViewsStayOnTheAppsPagesAndRemotePagesKeepToTheirs) {
    SiteApp site;
    GuiApp& app = site.app;
    const std::string remote = site.server.url("/page.html");
    ASSERT_TRUE(app.wait_loaded("shell")) << app.stderr_text();
    ASSERT_TRUE(app.wait_loaded("site")) << app.stderr_text();
    EXPECT_EQ(test::answer_value(app.eval("shell",
                                          "return await __QUILMERA__.core.invoke('wa_resume_open', {day: null})")), nullptr);
    ASSERT_TRUE(app.wait_loaded("resume")) << app.stderr_text();

    // Neither the page itself nor the browser bar moves an app view to
    // another document.
    const json stayed = json::array({nullptr, false});
    const std::string away = "location.href = " + json(remote).dump();
    for (const char* view : {"shell", "resume"}) {
        EXPECT_EQ(try_to_leave(app, view, away)["ok"], stayed) << view;
        EXPECT_EQ(try_to_leave(app, view, "location.href = 'data:text/html,<p>x</p>'")["ok"], stayed) << view;
    }
    EXPECT_EQ(try_to_leave(app, "shell",
                           "return await __QUILMERA__.core.invoke('browser_nav', "
                           "{id: 'shell', action: 'go', url: " + json(remote).dump() + "})")["ok"],
              stayed);
    EXPECT_EQ(app.eval("shell", "return location.href")["ok"], "quilmera://localhost/index.html");
    EXPECT_TRUE(app.eval("resume", "return location.href")["ok"].get<std::string>().starts_with(
        "quilmera://localhost/resume.html"));
    EXPECT_FALSE(app.wait_line([](const json& l) { return l.contains("loaded") && l["loaded"] == "shell" &&
                                                          l["url"] != "quilmera://localhost/index.html"; },
                               std::chrono::milliseconds(1)));

    // A remote page's toJSON hooks see its own arguments, nothing more; its
    // calls are the remote page's.
    auto seen = app.eval("site", R"(
        const seen = [];
        Object.prototype.toJSON = function () { seen.push(Object.keys(this).join(',')); return this; };
        await window.__quilmeraInvoke('web_debug', {msg: 'crochet'});
        delete Object.prototype.toJSON;
        const refused = await window.__quilmeraInvoke('get_services').catch(e => 'refus : ' + e);
        return [seen, refused];)");
    EXPECT_EQ(seen["ok"], json::parse(R"([["msg"], "refus : Command get_services not allowed by ACL"])")) << seen;
}

TEST(GtkBridgeGuards, MessagesThatOnceCrashedOrWereLostGetTheirAnswer) {
    SiteApp site;
    GuiApp& app = site.app;
    const std::filesystem::path& home = site.home.path();
    ASSERT_TRUE(app.wait_loaded("site")) << app.stderr_text();

    // A string cut inside an emoji: JavaScript writes the lone half as an
    // escape, which reads as U+FFFD.
    EXPECT_EQ(test::answer_value(app.eval("site",
                                          "return await window.__quilmeraInvoke('web_debug', {msg: 'coupé \\ud83d'})")),
              nullptr);
    EXPECT_NE(test::web_log(home).find(" [site] coupé \xEF\xBF\xBD\n"), std::string::npos);

    // Deep nesting is refused with its reason before anything else, whether
    // the page API wrote the message (as deep as the engine's JSON.stringify
    // goes) or a page script handed the relay a text of its own (100,000
    // levels, 200 KB); the page has no message handler to post to itself.
    // The app lives on.
    auto deep = app.eval("site", R"(
        let deep = [];
        for (let i = 0; i < 1000; i++) deep = [deep];
        const viaApi = await window.__quilmeraInvoke('web_debug', {msg: 'x', deep}).catch(e => 'refus : ' + e);
        const raw = await new Promise((resolve) => {
          document.addEventListener('quilmera-reply', (e) => { if (e.detail.startsWith('r\n')) resolve(e.detail.slice(2)); });
          document.dispatchEvent(new CustomEvent('quilmera-call',
              {detail: 'r\n{"cmd":"web_debug","args":' + '['.repeat(100000) + ']'.repeat(100000) + '}'}));
        });
        return [viaApi, JSON.parse(raw), typeof window.webkit];)");
    EXPECT_EQ(deep["ok"], json::parse(R"([
        "refus : message illisible : texte JSON trop imbriqué : plus de 64 niveaux",
        {"err": "message illisible : texte JSON trop imbriqué : plus de 64 niveaux"}, "undefined"])")) << deep;
    EXPECT_EQ(test::answer_value(app.eval("site",
                                          "return await window.__quilmeraInvoke('web_debug', {msg: 'toujours là'})")),
              nullptr);
}

// A frame of another origin inside a service page would flood the bridge
// with texts of 12 MB that carry no token: it finds no message handler to
// post them to (the handler lives in a script world of its own), and the
// shell page's calls are answered all along. The service page's own calls
// are held to its size before they leave the page.
TEST(GtkBridgeGuards, AFrameCannotReachTheBridgeAndAPagesCallsAreHeldToItsSize) {
    SiteApp site("/framed.html");
    GuiApp& app = site.app;
    ASSERT_TRUE(app.wait_loaded("site")) << app.stderr_text();
    ASSERT_EQ(app.eval("site", "return await fromFrame()")["ok"], json({{"handler", "undefined"}}));

    ASSERT_EQ(app.eval("site", "toFrame('go'); return await fromFrame()")["ok"], "started");
    auto calls = app.eval("shell", R"(
        const answers = [];
        for (let i = 0; i < 10; i++) answers.push((await __QUILMERA__.core.invoke('get_services')).map(s => s.id));
        return answers;)");
    EXPECT_EQ(calls["ok"], json(std::vector<json>(10, json::array({"site"})))) << calls;
    auto flood = app.eval("site", "toFrame('stop'); return await fromFrame()");
    EXPECT_EQ(flood["ok"]["sent"], 0) << flood;

    // The page's own calls are held to its size (only the WhatsApp page's
    // may reach 24 MiB): one of more than 1 MiB, and a batch of 21 MB, are
    // refused before they reach the core.
    auto large = app.eval("site", R"(
        const refusal = (cmd, args) => window.__quilmeraInvoke(cmd, args).then(() => 'admis', e => e);
        const body = 'x'.repeat(21e6);
        return [await refusal('web_debug', {msg: 'x'.repeat(1 << 20)}),
                await refusal('wa_ingest', {msgs: [{id: 'a', chat_id: 'c', ts: 1, from_me: false, body}]}),
                await refusal('web_debug', {msg: 'x'.repeat(200000)})];)");
    EXPECT_EQ(large["ok"], json::array({"message refusé : trop volumineux (au plus 1 Mo)",
                                        "message refusé : trop volumineux (au plus 1 Mo)", "admis"}))
        << large;
}

// An http page keeps no right while its view loads an https address, by
// the browser bar or by the page's own window.open in a browser-mode
// service: its calls are those of an http page, refused by the table.
TEST(GtkBridgeGuards, AnHttpPageStaysRefusedWhileItsViewLoadsAnHttpsAddress) {
    WebServer plain({{"/page.html", {"text/html", "<!doctype html><title>Http</title><p>http</p>"}}});
    SilentServer by_bar, by_page;
    VirtualDisplay display;
    TempDir home;
    test::write_services(home.path(), json::array({{{"id", "site"}, {"name", "Site"}, {"kind", "web"},
                                                     {"url", plain.url("/page.html")}, {"browser", true}}}));
    GuiApp app(display, {home.path(), {}});
    ASSERT_TRUE(app.wait_loaded("site")) << app.stderr_text();
    const std::string forged = R"(
        return await window.__quilmeraInvoke('web_debug', {msg: 'forgé ' + location.protocol})
            .then(() => 'admis', e => e);)";
    const json refused = "Command web_debug not allowed by ACL";
    EXPECT_EQ(app.eval("site", forged)["ok"], refused);

    // The browser bar.
    EXPECT_EQ(test::answer_value(app.eval("shell",
                                          "return await __QUILMERA__.core.invoke('browser_nav', {id: 'site', action: 'go', "
                                "url: " + json(by_bar.url("/bar")).dump() + "})")),
              nullptr);
    ASSERT_TRUE(by_bar.wait_connection());
    EXPECT_EQ(app.eval("site", forged)["ok"], refused);

    // The page's window.open, back on the http page.
    std::size_t loads = app.loaded_count("site");
    EXPECT_EQ(test::answer_value(app.eval("shell",
                                          "return await __QUILMERA__.core.invoke('browser_nav', {id: 'site', action: 'go', "
                                "url: " + json(plain.url("/page.html")).dump() + "})")),
              nullptr);
    ASSERT_TRUE(app.wait_loaded_count("site", loads + 1));
    EXPECT_EQ(app.eval("site", "window.open(" + json(by_page.url("/page")).dump() + "); return location.protocol")["ok"],
              "http:");
    ASSERT_TRUE(by_page.wait_connection());
    EXPECT_EQ(app.eval("site", forged)["ok"], refused);
    EXPECT_EQ(test::web_log(home.path()).find("forgé"), std::string::npos);
}

// A page that floods the log gets 50 lines a second, then one line with
// the count of the others once the flood is over; a line after it is
// written as usual.
TEST(GtkBridgeGuards, APagesLogLinesAreBoundedAndCounted) {
    SiteApp site;
    GuiApp& app = site.app;
    const std::filesystem::path& home = site.home.path();
    ASSERT_TRUE(app.wait_loaded("site")) << app.stderr_text();
    // The media log's own line of the page comes first.
    ASSERT_TRUE(web_log_when(home, [](const std::string& log) { return log.find("[site] page ") != std::string::npos; }));

    constexpr int kSent = 400;
    auto flood = app.eval("site", "return (await Promise.all(Array.from({length: " + std::to_string(kSent) +
                                      "}, (_, i) => window.__quilmeraInvoke('web_debug', {msg: 'flot ' + i})))).length");
    ASSERT_EQ(flood["ok"], kSent) << flood;
    const std::regex count_line(R"(\n\d+ \[site\] … (\d+) ligne\(s\) ignorée\(s\)\n)");
    auto log = web_log_when(home, [&](const std::string& text) { return std::regex_search(text, count_line); });
    ASSERT_TRUE(log) << test::web_log(home);

    std::smatch count;
    ASSERT_TRUE(std::regex_search(*log, count, count_line));
    // At most 50 lines of the page a second (its media-log line counts too),
    // written or counted, and the calls being handled in order, those of
    // the flood's first second are its first ones.
    std::map<long long, int> per_second;
    const std::regex site_line(R"((\d+) \[site\] )");
    for (std::sregex_iterator it(log->begin(), log->end(), site_line), end; it != end; ++it)
        ++per_second[std::stoll((*it)[1])];
    for (const auto& [second, lines] : per_second) EXPECT_LE(lines, 50) << second;
    std::map<long long, std::set<int>> written;
    std::size_t total = 0;
    const std::regex flood_line(R"((\d+) \[site\] flot (\d+)\n)");
    for (std::sregex_iterator it(log->begin(), log->end(), flood_line), end; it != end; ++it, ++total)
        written[std::stoll((*it)[1])].insert(std::stoi((*it)[2]));
    EXPECT_EQ(static_cast<int>(total) + std::stoi(count[1]), kSent);
    ASSERT_FALSE(written.empty());
    const std::set<int>& first = written.begin()->second;
    EXPECT_EQ(*first.rbegin() + 1, static_cast<int>(first.size()));

    EXPECT_EQ(test::answer_value(app.eval("site",
                                          "return await window.__quilmeraInvoke('web_debug', {msg: 'après'})")), nullptr);
    auto after = web_log_when(home, [](const std::string& text) { return text.find("[site] après\n") != std::string::npos; });
    ASSERT_TRUE(after);
    EXPECT_GT(after->find("[site] après\n"), after->find(count[0].str()));
}

}  // namespace
}  // namespace quilmera
