// A service page that is not in view floods the application for 3 s, in
// the real app with a notification server (dunst) on its bus:
//   - "notifications": the page runs `new Notification(…)` as fast as it can;
//   - "titles": the page sets its title to "(1) Site" and "(2) Site" in turn,
//     one change a task, as fast as its timers go (each rise is a
//     "messages non lus" notification).
// Measured: how many the page raised; the notifications that reached the
// desktop during the flood and in the 10 s after it; how long a notification
// that the page raises 10 s after the flood takes to reach the desktop; the
// taskbar count at the end and how many count updates were sent during the
// flood; how much the web log grew (from the flood's start to 10 s after
// it); the round trip of the shell page's calls (get_services, one after the
// other) when quiet and during the flood; the main loop's worst lateness
// during the flood.
//
// QUILMERA_BASELINE_APP=PATH (another build of quilmera-test-app, such as
// one built from the main branch) measures that build too, its rounds
// interleaved with this build's, so that both see the same machine.
//
//   build/bench_gui_notification_flood [rounds, default 1]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "side_by_side.hpp"
#include "support/bus_watch.hpp"
#include "support/display.hpp"
#include "support/gui_app.hpp"
#include "support/temp_dir.hpp"
#include "support/web_server.hpp"

using namespace quilmera;
using namespace quilmera::test;
using namespace quilmera::bench;

namespace {

constexpr auto kLong = std::chrono::minutes(5);
constexpr int kFloodMs = 3000;
constexpr double kAfterS = 10;    // watched after the flood
constexpr double kNextLimitS = 30;  // how long the next notification is waited for

const char* kNotificationFlood = R"(
    const end = performance.now() + MS;
    let n = 0;
    while (performance.now() < end) new Notification('flot ' + n++, {body: 'x'});
    return n;)";

// The engine passes on a title once the page's script lets go: each
// change waits for the next task.
const char* kTitleFlood = R"(
    const end = performance.now() + MS;
    let n = 0;
    while (performance.now() < end) {
      document.title = (n++ % 2 ? '(2)' : '(1)') + ' Site';
      await new Promise(next => setTimeout(next, 0));
    }
    return n;)";

std::string with_ms(const char* script, int ms) {
    std::string body = script;
    body.replace(body.find("MS"), 2, std::to_string(ms));
    return body;
}

double wall_s() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The last count the taskbar was sent, and how many updates were sent up to
// `until` (wall seconds).
std::pair<double, double> taskbar(BusWatch& watch, double until) {
    double last = NAN, sent = 0;
    std::istringstream lines(watch.seen());
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("signal time=") && line.find("member=Update") != std::string::npos &&
            std::stod(line.substr(12)) <= until)
            ++sent;
        if (auto count = line.find("int64 "); count != std::string::npos) last = std::stod(line.substr(count + 6));
    }
    return {last, sent};
}

struct Figures {
    std::vector<double> raised, shown_during, shown_after, next_ms, dock, dock_updates, log_bytes, quiet_worst,
        flood_median, flood_worst, stall;
};

void measure(const std::filesystem::path& program, const WebServer& site, const TestCertificate& certificate,
             bool titles, Figures& out) {
    VirtualDisplay display;
    TempDir home;
    write_services(home.path(), json::array({{{"id", "site"}, {"name", "Site"}, {"kind", "web"},
                                              {"url", site.url("/page.html")}}}));
    GuiApp app(display,
               {home.path(), {{"QUILMERA_TEST_TLS_CERT", certificate.cert.string()}}, true, true, "", program});
    if (!app.wait_loaded("site")) {
        std::fprintf(stderr, "the service page did not load\n%s", app.stderr_text().c_str());
        std::exit(1);
    }
    BusWatch desktop(app.bus_address(), "interface='org.freedesktop.Notifications',member='Notify'");
    BusWatch launcher(app.bus_address(), "interface='com.canonical.Unity.LauncherEntry',member='Update'");
    if (!desktop.listening() || !launcher.listening()) std::exit(1);

    value_or_exit(app.eval("shell", shell_calls_script(500)), "warm");
    auto quiet = value_or_exit(app.eval("shell", shell_calls_script(2000)), "quiet").get<std::vector<double>>();
    out.quiet_worst.push_back(worst(quiet));

    auto log_before = web_log_size(home.path());
    app.control({{"stall", true}});
    int flood = app.send({{"eval", with_ms(titles ? kTitleFlood : kNotificationFlood, kFloodMs)}, {"webview", "site"}});
    auto during = value_or_exit(app.eval("shell", shell_calls_script(kFloodMs), kLong), "during")
                      .get<std::vector<double>>();
    auto raised = app.wait_line([&](const json& line) { return line.contains("id") && line["id"] == flood; }, kLong);
    double flood_end = wall_s();
    out.stall.push_back(value_or_exit(app.control({{"stall", false}}, kLong), "stall").get<double>());
    out.raised.push_back(raised ? value_or_exit(*raised, "flood").get<double>() : NAN);
    out.flood_median.push_back(median(during));
    out.flood_worst.push_back(worst(during));

    std::this_thread::sleep_for(std::chrono::duration<double>(kAfterS));
    double shown_during = 0, shown_after = 0;
    for (const auto& call : desktop.notify_calls()) {
        if (call.time <= flood_end) ++shown_during;
        else if (call.time <= flood_end + kAfterS) ++shown_after;
    }
    out.shown_during.push_back(shown_during);
    out.shown_after.push_back(shown_after);
    auto [dock, updates] = taskbar(launcher, flood_end);
    out.dock.push_back(dock);
    out.dock_updates.push_back(updates);
    out.log_bytes.push_back(static_cast<double>(web_log_size(home.path()) - log_before));

    // The page's next notification, 10 s after the flood.
    const std::string next_title = titles ? "Site" : "la suivante";
    const std::string next_body = titles ? "5 messages non lus" : "";
    auto start = std::chrono::steady_clock::now();
    double next_sent = wall_s();
    app.eval("site", titles ? "document.title = '(5) Site'; return null"
                            : "new Notification('la suivante'); return null");
    double next_ms = NAN;
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(kNextLimitS)) {
        // Anything shown after it was raised that is it (titles: the
        // notification of the count 5, whose title is the service's name).
        auto calls = desktop.notify_calls();
        bool seen = false;
        for (const auto& call : calls)
            if (call.time >= next_sent && call.summary == next_title &&
                (!titles || desktop.seen().find(next_body) != std::string::npos))
                seen = true;
        if (seen) {
            next_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    out.next_ms.push_back(next_ms);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 1;
    const char* baseline = std::getenv("QUILMERA_BASELINE_APP");
    TempDir certs;
    TestCertificate certificate(certs.path());
    WebServer site({{"/page.html", {"text/html", "<!doctype html><title>Site</title>"}}}, &certificate);

    double load_before = load_average();
    for (bool titles : {false, true}) {
        Figures ours, base;
        for (int round = 0; round < rounds; ++round) {
            measure({}, site, certificate, titles, ours);
            if (baseline) measure(baseline, site, certificate, titles, base);
        }
        std::printf("\n%s for %d ms from a service page not in view; medians over %d round(s)\n",
                    titles ? "title changes" : "notifications", kFloodMs, rounds);
        std::printf("%-66s %10s%s\n", "", "this build", baseline ? "   baseline" : "");
        auto row = [&](const char* name, const std::vector<double>& ours_values,
                       const std::vector<double>& base_values) {
            print_row(66, name, ours_values, base_values, baseline);
        };
        row(titles ? "title changes made by the page" : "notifications raised by the page", ours.raised, base.raised);
        row("notifications shown on the desktop during the flood", ours.shown_during, base.shown_during);
        row("notifications shown in the 10 s after it", ours.shown_after, base.shown_after);
        row("next notification 10 s after the flood: ms until shown (none: >30 s)", ours.next_ms, base.next_ms);
        row("taskbar count at the end", ours.dock, base.dock);
        row("taskbar count updates sent during the flood", ours.dock_updates, base.dock_updates);
        row("web log growth, flood and 10 s after, bytes", ours.log_bytes, base.log_bytes);
        row("shell call, quiet: worst round trip, ms", ours.quiet_worst, base.quiet_worst);
        row("shell call during the flood: median round trip, ms", ours.flood_median, base.flood_median);
        row("shell call during the flood: worst round trip, ms", ours.flood_worst, base.flood_worst);
        row("main loop's worst lateness during the flood, ms", ours.stall, base.stall);
    }
    std::printf("load average: %.1f before, %.1f after\n", load_before, load_average());
    return 0;
}
