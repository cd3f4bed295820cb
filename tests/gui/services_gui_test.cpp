// Service pages in the real engine: an https page (with a certificate the
// test build trusts) gets its page scripts and may call the core; an http
// page may not; a frame has no bridge of its own; stores share cookies by
// identifier and keep them across restarts.

#include <gtest/gtest.h>

#include "support/display.hpp"
#include "support/gui_app.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/web_server.hpp"

namespace quilmera {
namespace {

using test::eventually;
using test::GuiApp;
using test::TempDir;
using test::VirtualDisplay;
using test::WebServer;
using test::web_log;
using test::write_services;

const std::map<std::string, WebServer::Page> kPages = {
    {"/page.html",
     {"text/html",
      "<!doctype html><title>Service</title><div id='zone'>zone</div><iframe src='/frame.html'></iframe>"
      "<script>window.rejections = 0; addEventListener('unhandledrejection', () => rejections++);</script>"}},
    {"/frame.html", {"text/html", "<!doctype html><p>cadre</p>"}},
    {"/devis.bin", {"application/octet-stream", "contenu du devis"}},
};

json web_service(const std::string& id, const std::string& url) {
    return {{"id", id}, {"name", id}, {"kind", "web"}, {"url", url}};
}

TEST(GtkServices, HttpsPagesGetTheirScriptsAndMayCallTheCore) {
    TempDir certs;
    test::TestCertificate certificate(certs.path());
    WebServer secure(kPages, &certificate);
    WebServer plain(kPages);

    VirtualDisplay display;
    TempDir home;
    write_services(home.path(), json::array({web_service("secure", secure.url("/page.html")),
                                             web_service("plain", plain.url("/page.html"))}));
    GuiApp app(display, {home.path(), {{"QUILMERA_TEST_TLS_CERT", certificate.cert.string()}}});
    ASSERT_TRUE(app.wait_loaded("secure")) << app.stderr_text();
    ASSERT_TRUE(app.wait_loaded("plain")) << app.stderr_text();

    EXPECT_EQ(app.eval("secure", "return navigator.userAgent")["ok"],
              "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
              "Version/26.0 Safari/605.1.15");
    EXPECT_EQ(test::answer_value(app.eval("secure",
                                          "return await window.__quilmeraInvoke('web_debug', {msg: 'depuis https'})")),
              nullptr);
    EXPECT_EQ(app.eval("plain", "return await window.__quilmeraInvoke('web_debug', {msg: 'depuis http'})"
                                ".catch(e => 'refus : ' + e)")["ok"],
              "refus : Command web_debug not allowed by ACL");

    EXPECT_EQ(app.eval("secure", "return await window.__quilmeraInvoke('plugin:dialog|open', {})"
                                 ".catch(e => 'refus : ' + e)")["ok"],
              "refus : Command plugin:dialog|open not allowed by ACL");

    // The notification shim.
    EXPECT_EQ(app.eval("secure", R"(
        let called = null;
        const promised = await Notification.requestPermission(p => called = p);
        return [Notification.permission, promised, called];)")["ok"],
              json({"granted", "granted", "granted"}));

    // The drop guard: a file dropped where the page does nothing is blocked
    // and logged once; a drop the page handles passes without a line. The
    // page's calls are handled in order: once a call made after the drops
    // is answered, their lines are written.
    auto drops = app.eval("secure", R"(
        const zone = document.getElementById('zone');
        const drop = () => {
            const data = new DataTransfer();
            data.items.add(new File(['x'], 'a.txt'));
            const e = new DragEvent('drop', {bubbles: true, cancelable: true, dataTransfer: data});
            zone.dispatchEvent(e);
            return e.defaultPrevented;
        };
        const ignored = drop();
        zone.addEventListener('drop', e => e.preventDefault());
        const handled = drop();
        await window.__quilmeraInvoke('web_debug', {msg: 'après les dépôts'});
        return [ignored, handled];)");
    EXPECT_EQ(drops["ok"], json({true, true}));

    // The frame: no bridge of its own, and no message handler to post to.
    auto frame = app.eval("secure", R"(
        const f = document.querySelector('iframe');
        if (f.contentDocument.readyState !== 'complete') await new Promise(r => f.onload = r);
        const w = f.contentWindow;
        return [typeof w.__quilmeraInvoke, typeof w.webkit];)");
    EXPECT_EQ(frame["ok"], json::parse(R"(["undefined", "undefined"])"));

    // What a page cannot show is downloaded into ~/Downloads.
    app.eval("secure", "location.href = '/devis.bin'");
    auto downloaded = home.path() / "Downloads/devis.bin";
    EXPECT_TRUE(eventually([&] { return test::read_file(downloaded) == "contenu du devis"; }))
        << test::read_file(downloaded);

    // The media log's refused calls raise nothing in the http page: answered
    // before a refused call of the test's own, their rejections would be
    // reported in the task that follows.
    EXPECT_EQ(app.eval("plain", R"(
        await window.__quilmeraInvoke('web_debug', {msg: 'x'}).catch(() => {});
        await new Promise(next => setTimeout(next, 0));
        return rejections)")["ok"],
              0);

    auto log = web_log(home.path());
    EXPECT_NE(log.find(" [secure] depuis https\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" [secure] page 127.0.0.1:"), std::string::npos) << log;
    const std::string blocked_line = " [secure] drop non géré par la page sur DIV, bloqué\n";
    auto blocked = log.find(blocked_line);
    EXPECT_NE(blocked, std::string::npos) << log;
    EXPECT_EQ(log.find("drop non géré", blocked + blocked_line.size()), std::string::npos) << log;
    EXPECT_GT(log.find(" [secure] après les dépôts\n"), blocked) << log;
    EXPECT_EQ(log.find("[plain]"), std::string::npos);
    EXPECT_EQ(log.find("depuis le cadre"), std::string::npos);
}

TEST(GtkServices, StoresShareCookiesByIdentifierAndKeepThem) {
    TempDir certs;
    test::TestCertificate certificate(certs.path());
    WebServer server(kPages, &certificate);
    TempDir home;
    write_services(home.path(), json::array({web_service("gmail", server.url("/page.html")),
                                             web_service("meet", server.url("/page.html")),
                                             web_service("site", server.url("/page.html"))}));
    std::map<std::string, std::string> env{{"QUILMERA_TEST_TLS_CERT", certificate.cert.string()}};
    VirtualDisplay display;
    // Read in a fresh document, as a page that opens after the cookie was set.
    auto cookie_of = [](GuiApp& app, const std::string& view) {
        std::size_t loads = app.loaded_count(view);
        app.eval(view, "setTimeout(() => location.reload(), 0)");
        app.wait_loaded_count(view, loads + 1);
        return app.eval(view, "return document.cookie")["ok"];
    };
    {
        GuiApp app(display, {home.path(), env});
        for (const char* view : {"gmail", "meet", "site"}) ASSERT_TRUE(app.wait_loaded(view)) << view;
        app.eval("gmail", "document.cookie = 'jeton=42; max-age=86400; path=/; secure'");
        EXPECT_EQ(app.eval("gmail", "return document.cookie")["ok"], "jeton=42");
        EXPECT_EQ(cookie_of(app, "meet"), "jeton=42");  // the Google store is shared
        EXPECT_EQ(cookie_of(app, "site"), "");          // a site of its own
    }
    GuiApp again(display, {home.path(), env});
    ASSERT_TRUE(again.wait_loaded("gmail"));
    EXPECT_EQ(again.eval("gmail", "return document.cookie")["ok"], "jeton=42");
}

}  // namespace
}  // namespace quilmera
