// A service added from the shell page while the application runs, on the
// real GTK platform: its web view loads the page, is laid out off-screen
// like the other inactive services, and its menu item takes the next
// shortcut.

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

TEST(GtkAddService, AWebServiceGetsItsWebViewPlaceAndShortcut) {
    TempDir certs;
    test::TestCertificate certificate(certs.path());
    WebServer server({{"/page.html", {"text/html", "<!doctype html><title>Page</title><p>page</p>"}}}, &certificate);
    TempDir home;
    test::write_services(home.path(), json::array({
                                          {{"id", "site"}, {"name", "Site"}, {"kind", "web"}, {"url", server.url("/page.html")}},
                                          {{"id", "code"}, {"name", "Code"}, {"kind", "app"}, {"app", "code"}},
                                      }));
    // Set up already: a first run would keep the home view, under its form.
    test::write_file(home.path() / "Library/Application Support/com.quilmera.app/settings.json",
                     R"({"configure": true})");
    VirtualDisplay display;
    GuiApp app(display, {home.path(), {{"QUILMERA_TEST_TLS_CERT", certificate.cert.string()}}});
    ASSERT_TRUE(app.wait_loaded("shell")) << app.stderr_text();
    ASSERT_TRUE(app.wait_loaded("site")) << app.stderr_text();
    EXPECT_EQ(app.control({{"accel", "<Primary>4"}})["ok"], json::array());
    // The shell page shows its first web service at start; back home, so
    // that "site" is parked too.
    json home_shown = app.eval("shell", "while (__quilmeraTest.shell.current !== 'site') "
                                        "await new Promise(r => setTimeout(r, 50)); "
                                        "return await __QUILMERA__.core.invoke('show_service', {id: 'claude'})");
    EXPECT_TRUE(home_shown.contains("ok") && home_shown["ok"].is_null()) << home_shown;

    // Typed as people type it: no scheme.
    std::string typed = server.url("/page.html").substr(std::string("https://").size());
    json added = app.eval("shell", "return await __QUILMERA__.core.invoke('add_service', {svc: {name: ' Ajouté ', "
                                   "kind: 'web', url: '" + typed + "'}})")["ok"];
    ASSERT_TRUE(added.is_object()) << added;
    std::string id = added["id"];
    EXPECT_EQ(added["url"], server.url("/page.html"));
    ASSERT_TRUE(app.wait_loaded(id)) << app.stderr_text();
    EXPECT_EQ(app.eval(id, "return document.title")["ok"], "Page");

    // Parked off-screen at the size of the other inactive service.
    json bounds = app.control({{"bounds", id}})["ok"];
    EXPECT_EQ(bounds, app.control({{"bounds", "site"}})["ok"]);
    EXPECT_LE(bounds["x"].get<double>() + bounds["width"].get<double>(), 0) << bounds;
    EXPECT_EQ(bounds["width"], 1400 - 72) << bounds;
    EXPECT_EQ(app.eval(id, "return innerWidth")["ok"], 1400 - 72);

    EXPECT_EQ(app.control({{"accel", "<Primary>4"}})["ok"], json::array({"app.menu('go:" + id + "')"}));
}

}  // namespace
}  // namespace quilmera
