// The bridge against hostile pages, in the real engine: the app's own views
// never leave the app's pages, a remote page's hooks never see a secret,
// and the messages that once crashed or were lost get their answer.

#include <gtest/gtest.h>

#include <thread>

#include "support/display.hpp"
#include "support/gui_app.hpp"
#include "support/temp_dir.hpp"
#include "support/web_server.hpp"

namespace quilmera {
namespace {

using test::GuiApp;
using test::TempDir;
using test::VirtualDisplay;
using test::WebServer;

const std::map<std::string, WebServer::Page> kPages = {
    {"/page.html", {"text/html", "<!doctype html><title>Site</title><p>site</p>"}},
};

TEST(GtkBridgeGuards, AppViewsStayOnTheAppsPagesAndRemotePagesKeepToTheirs) {
    TempDir certs;
    test::TestCertificate certificate(certs.path());
    WebServer server(kPages, &certificate);
    const std::string remote = server.url("/page.html");

    VirtualDisplay display;
    TempDir home;
    test::write_services(home.path(),
                         json::array({{{"id", "site"}, {"name", "Site"}, {"kind", "web"}, {"url", remote}}}));
    GuiApp app(display, {home.path(), {{"QUILMERA_TEST_TLS_CERT", certificate.cert.string()}}});
    ASSERT_TRUE(app.wait_loaded("shell")) << app.stderr_text();
    ASSERT_TRUE(app.wait_loaded("site")) << app.stderr_text();
    EXPECT_EQ(app.eval("shell", "return await __QUILMERA__.core.invoke('wa_resume_open', {day: null})")["ok"], nullptr);
    ASSERT_TRUE(app.wait_loaded("resume")) << app.stderr_text();

    // Neither the page itself nor the browser bar moves an app view to
    // another document.
    const std::string away = "location.href = " + json(remote).dump() + "; return null";
    for (const char* view : {"shell", "resume"}) {
        app.eval(view, away);
        app.eval(view, "location.href = 'data:text/html,<p>x</p>'; return null");
    }
    EXPECT_EQ(app.eval("shell", "return await __QUILMERA__.core.invoke('browser_nav', "
                                "{id: 'shell', action: 'go', url: " + json(remote).dump() + "})")["ok"],
              nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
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
    TempDir certs;
    test::TestCertificate certificate(certs.path());
    WebServer server(kPages, &certificate);
    VirtualDisplay display;
    TempDir home;
    test::write_services(home.path(), json::array({{{"id", "site"}, {"name", "Site"}, {"kind", "web"},
                                                     {"url", server.url("/page.html")}}}));
    GuiApp app(display, {home.path(), {{"QUILMERA_TEST_TLS_CERT", certificate.cert.string()}}});
    ASSERT_TRUE(app.wait_loaded("site")) << app.stderr_text();

    // A string cut inside an emoji: JavaScript writes the lone half as an
    // escape, which reads as U+FFFD.
    EXPECT_EQ(app.eval("site", "return await window.__quilmeraInvoke('web_debug', {msg: 'coupé \\ud83d'})")["ok"],
              nullptr);
    EXPECT_NE(test::web_log(home.path()).find(" [site] coupé \xEF\xBF\xBD\n"), std::string::npos);

    // Deep nesting is refused with its reason before anything else, whether
    // the page API wrote the message (as deep as the engine's JSON.stringify
    // goes) or the page posted the text itself (100,000 levels, 200 KB);
    // the app lives on.
    auto deep = app.eval("site", R"(
        let deep = [];
        for (let i = 0; i < 1000; i++) deep = [deep];
        const viaApi = await window.__quilmeraInvoke('web_debug', {msg: 'x', deep}).catch(e => 'refus : ' + e);
        const raw = await window.webkit.messageHandlers.quilmera.postMessage('['.repeat(100000) + ']'.repeat(100000));
        return [viaApi, JSON.parse(raw)];)");
    EXPECT_EQ(deep["ok"], json::parse(R"([
        "refus : message illisible : texte JSON trop imbriqué : plus de 64 niveaux",
        {"err": "message illisible : texte JSON trop imbriqué : plus de 64 niveaux"}])")) << deep;
    EXPECT_EQ(app.eval("site", "return await window.__quilmeraInvoke('web_debug', {msg: 'toujours là'})")["ok"],
              nullptr);
}

}  // namespace
}  // namespace quilmera
