// A service page that is not in view raises notifications as fast as it
// can: the desktop gets a few, then the flood's latest, and the page's next
// notification comes at once, behind no backlog (and so does one after a
// burst of the core's own); every one is still counted on the taskbar, and
// the log lines the flood makes the application write keep within the
// page's budget.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "main/page_log_budget.hpp"
#include "support/bus_watch.hpp"
#include "support/display.hpp"
#include "support/gui_app.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/web_server.hpp"

namespace quilmera {
namespace {

using test::BusWatch;
using test::eventually;
using test::GuiApp;
using test::TempDir;
using test::VirtualDisplay;
using test::WebServer;

constexpr int kFlood = 3000;

// The page's notifications, all but the last without waiting; the last is
// awaited, so that every one of them has reached the application.
const char* kFloodScript = R"(
    for (let i = 0; i < COUNT - 1; i++) new Notification('flot ' + i, {body: 'x'});
    return await window.__quilmeraInvoke('web_notify', {title: 'dernier du flot', body: 'x'});)";

TEST(NotificationFlood, APageShowsAFewThenItsLatestAndItsNextComesAtOnceEveryOneCountedAndTheLogInBudget) {
    TempDir certs;
    test::TestCertificate certificate(certs.path());
    WebServer server({{"/page.html", {"text/html", "<!doctype html><title>Site</title>"}}}, &certificate);
    VirtualDisplay display;
    TempDir home;
    test::write_services(home.path(), json::array({{{"id", "site"}, {"name", "Site"}, {"kind", "web"},
                                                    {"url", server.url("/page.html")}}}));
    GuiApp app(display, {home.path(), {{"QUILMERA_TEST_TLS_CERT", certificate.cert.string()}}, true});
    ASSERT_TRUE(app.wait_loaded("site")) << app.stderr_text();
    // The notification server starts beside the application: what the page
    // shows before it holds its name would reach no desktop.
    ASSERT_TRUE(test::wait_for_bus_name(app.bus_address(), "org.freedesktop.Notifications"));
    BusWatch desktop(app.bus_address(), "interface='org.freedesktop.Notifications',member='Notify'");
    BusWatch taskbar(app.bus_address(), "interface='com.canonical.Unity.LauncherEntry',member='Update'");
    ASSERT_TRUE(desktop.listening());
    ASSERT_TRUE(taskbar.listening());

    std::string flood = kFloodScript;
    flood.replace(flood.find("COUNT"), 5, std::to_string(kFlood));
    ASSERT_EQ(test::answer_value(app.eval("site", flood)), nullptr);
    auto shown = [&](const std::string& title) {
        for (const auto& call : desktop.notify_calls())
            if (call.summary == title) return true;
        return false;
    };
    // The flood's latest takes the place of those waiting with it.
    ASSERT_TRUE(eventually([&] { return shown("dernier du flot"); })) << desktop.notify_calls().size();
    ASSERT_EQ(test::answer_value(app.eval("site", "new Notification('après le flot'); return null")), nullptr);
    ASSERT_TRUE(eventually([&] { return shown("après le flot"); })) << desktop.notify_calls().size();

    // A few at once, then one a second at most while the flood lasted;
    // nothing of it after the next one.
    auto calls = desktop.notify_calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.back().summary, "après le flot");
    double span = calls[calls.size() - 2].time - calls.front().time;
    EXPECT_LE(static_cast<double>(calls.size() - 1), 3 + span + 1) << span;
    // The desktop's own queue: a burst from the core (several services at
    // once) is cut to its latest few, so what comes next waits behind no
    // backlog; how many were left out goes to the log.
    constexpr int kBurst = 200;
    for (int i = 0; i < kBurst; ++i) app.send({{"notify", {{"title", "rafale " + std::to_string(i)}, {"body", ""}}}});
    ASSERT_EQ(app.control({{"notify", {{"title", "après la rafale"}, {"body", ""}}}})["ok"], true);
    ASSERT_TRUE(eventually([&] { return shown("après la rafale"); })) << desktop.notify_calls().size();
    auto burst_told = [&] {
        long burst_shown = 0, dropped = 0;
        for (const auto& call : desktop.notify_calls()) burst_shown += call.summary.starts_with("rafale ");
        std::istringstream lines(test::web_log(home.path()));
        for (std::string line; std::getline(lines, line);)
            if (auto at = line.find(" [app] ");
                at != std::string::npos && line.ends_with(" non affichée(s) : trop à la fois"))
                dropped += std::stol(line.substr(at + 7));
        return dropped > 0 && burst_shown + dropped == kBurst;
    };
    EXPECT_TRUE(eventually(burst_told)) << desktop.notify_calls().size();

    // Every one is counted on the taskbar.
    EXPECT_TRUE(eventually([&] {
        return taskbar.seen().find("int64 " + std::to_string(kFlood + 1)) != std::string::npos;
    }));

    // Each count went to the log within the page's budget; what was left out
    // is told once the flood is over.
    auto log_told = [&] {
        std::map<std::string, int> per_second;
        long written = 0, ignored = 0;
        std::istringstream lines(test::web_log(home.path()));
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" [app] pastille Dock : ") != std::string::npos) {
                ++written;
                ++per_second[line.substr(0, line.find(' '))];
            }
            if (auto at = line.find(" [app] … "); at != std::string::npos) ignored += std::stol(line.substr(at + 11));
        }
        for (const auto& [second, count] : per_second)
            if (count > kPageLogLinesPerSecond) return false;
        return written + ignored == kFlood + 1;
    };
    EXPECT_TRUE(eventually(log_told)) << test::web_log(home.path()).size() << " bytes of log";
}

}  // namespace
}  // namespace quilmera
