// A service page sent to the app's own pages (the page itself or one of its
// frames) is refused and stays where it was: the shell page never loads in
// a service's view, on whatever host it is asked for.

#include <gtest/gtest.h>

#include "support/display.hpp"
#include "support/gui_app.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/web_server.hpp"

namespace quilmera {
namespace {

using test::GuiApp;
using test::TempDir;
using test::VirtualDisplay;
using test::WebServer;

TEST(ServiceNavigation, ToTheAppsOwnPagesIsRefusedAndThePageStaysWhereItWas) {
    TempDir certs;
    test::TestCertificate certificate(certs.path());
    WebServer server({{"/page.html", {"text/html", "<!doctype html><title>Site</title><iframe></iframe>"}}},
                     &certificate);
    VirtualDisplay display;
    TempDir home;
    test::write_services(home.path(), json::array({{{"id", "site"}, {"name", "Site"}, {"kind", "web"},
                                                    {"url", server.url("/page.html")}}}));
    GuiApp app(display, {home.path(), {{"QUILMERA_TEST_TLS_CERT", certificate.cert.string()}}});
    ASSERT_TRUE(app.wait_loaded("site")) << app.stderr_text();
    ASSERT_EQ(app.eval("site", "window.here = 'page'; return here")["ok"], "page");

    struct Case {
        const char* script;
        const char* address;
    };
    const Case cases[] = {
        {"location.href = ADDRESS", "quilmera://localhost/index.html"},
        {"location.href = ADDRESS", "quilmera://evil.example/index.html"},
        {"document.querySelector('iframe').src = ADDRESS", "quilmera://localhost/resume.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::string script = c.script;
        script.replace(script.find("ADDRESS"), 7, json(c.address).dump());
        app.eval("site", script + "; return null");
        auto refused = app.wait_line([&](const json& line) {
            return line.value("refused", "") == "site" && line.value("url", "") == c.address;
        }, test::kStateTimeout);
        EXPECT_TRUE(refused.has_value());
        EXPECT_EQ(app.eval("site", "return here")["ok"], "page");
    }
    EXPECT_EQ(app.loaded_count("site"), 1u);
}

}  // namespace
}  // namespace quilmera
