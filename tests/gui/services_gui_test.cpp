// Service pages in the real engine: an https page (with a certificate the
// test build trusts) gets the page API and may call the core; an http page
// may not; a sub-frame has no page API and its messages are refused.

#include <gtest/gtest.h>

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
    {"/page.html", {"text/html", "<!doctype html><title>Service</title><p>service</p><iframe src='/frame.html'></iframe>"}},
    {"/frame.html", {"text/html", "<!doctype html><p>cadre</p>"}},
};

TEST(GtkServices, HttpsPagesCallTheCoreOthersCannot) {
    TempDir certs;
    test::TestCertificate certificate(certs.path());
    WebServer secure(kPages, &certificate);
    WebServer plain(kPages);

    VirtualDisplay display;
    TempDir home;
    json services = json::array({{{"id", "secure"}, {"url", secure.url("/page.html")}},
                                 {{"id", "plain"}, {"url", plain.url("/page.html")}}});
    GuiApp app(display, {home.path(),
                         {{"QUILMERA_TEST_TLS_CERT", certificate.cert.string()},
                          {"QUILMERA_TEST_SERVICES", dump_json(services)}}});
    ASSERT_TRUE(app.wait_loaded("secure")) << app.stderr_text();
    ASSERT_TRUE(app.wait_loaded("plain")) << app.stderr_text();

    EXPECT_EQ(app.eval("secure", "return await __quilmeraTest.invoke('web_debug', {msg: 'depuis https'})")["ok"],
              nullptr);
    EXPECT_EQ(app.eval("plain", "return await __quilmeraTest.invoke('web_debug', {msg: 'depuis http'})"
                                ".catch(e => 'refus : ' + e)")["ok"],
              "refus : Command web_debug not allowed by ACL");
    EXPECT_EQ(app.eval("secure", "return navigator.userAgent")["ok"],
              "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
              "Version/26.0 Safari/605.1.15");

    // The frame: no page API of its own, and its message carries no token.
    auto frame = app.eval("secure", R"(
        const f = document.querySelector('iframe');
        await new Promise(r => f.contentDocument && f.contentDocument.readyState === 'complete' ? r() : f.onload = r);
        const w = f.contentWindow;
        const reply = await w.webkit.messageHandlers.quilmera
            .postMessage(JSON.stringify({cmd: 'web_debug', args: {msg: 'depuis le cadre'}}));
        return [typeof w.__quilmeraTest, JSON.parse(reply)];)");
    EXPECT_EQ(frame["ok"], json::parse(R"(["undefined", {"err": "message refusé : jeton absent ou invalide"}])"));

    auto log = test::read_file(home.path() / "Library/Logs/Quilmera/web.log");
    EXPECT_NE(log.find(" [secure] depuis https\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("depuis http\n"), std::string::npos);
    EXPECT_EQ(log.find("depuis le cadre"), std::string::npos);
}

}  // namespace
}  // namespace quilmera
