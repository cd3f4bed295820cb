// One real click on a service page whose click handler then clicks links
// with a blank target for 3 s, in the real app, with a default browser that
// records each launch. Measured, from the click until the launches have
// stopped for 5 s (at least 10 s after the handler ends, at most 60 s after
// the click; a figure the app did not give within it is "none"): how many links the
// handler clicked, how many launched the browser, the shell page's worst
// round trip (get_services, one call after the other), the main loop's worst
// lateness, the application's peak thread count and the web log's growth;
// then how long a second real click, on an ordinary blank-target link, takes
// to launch it.
//
// QUILMERA_BASELINE_APP=PATH (another build of quilmera-test-app, such as
// one built from the main branch) measures that build too, its rounds
// interleaved with this build's, so that both see the same machine.
//
//   build/bench_gui_link_flood [rounds, default 1]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "side_by_side.hpp"
#include "support/display.hpp"
#include "support/gui_app.hpp"
#include "support/link_flood.hpp"
#include "support/page_input.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/web_server.hpp"

using namespace quilmera;
using namespace quilmera::test;
using namespace quilmera::bench;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFloodMs = 3000;
constexpr auto kQuietAfter = std::chrono::seconds(5);
constexpr auto kAtLeastAfter = std::chrono::seconds(10);
constexpr auto kAtMostAfter = std::chrono::seconds(60);

struct Figures {
    std::vector<double> clicked, launched, shell_worst, stall, threads, log_bytes, second_ms;
};

void measure(const std::filesystem::path& program, const WebServer& site, const TestCertificate& certificate,
             Figures& out) {
    VirtualDisplay display;
    TempDir home;
    auto record = home.path() / "ouvert.txt";
    install_witness(home.path(), record);
    write_file(home.path() / "Library/Application Support/com.quilmera.app/settings.json",
               R"({"prenom": "", "projets": "", "partage": "", "configure": true})");
    write_services(home.path(), json::array({{{"id", "site"}, {"name", "Site"}, {"kind", "web"},
                                              {"url", site.url("/page.html?ms=" + std::to_string(kFloodMs))}}}));
    auto env = witness_env(home.path());
    env["QUILMERA_TEST_TLS_CERT"] = certificate.cert.string();
    GuiApp app(display, {home.path(), env, false, true, "", program});
    if (!app.wait_loaded("site")) {
        std::fprintf(stderr, "the service page did not load\n%s", app.stderr_text().c_str());
        std::exit(1);
    }
    // The shell page shows the first service once it has started.
    if (!eventually([&] { return app.control({{"bounds", "site"}}).value("ok", json()).value("x", 0.0) == 72; })) {
        std::fprintf(stderr, "the service never came into view\n");
        std::exit(1);
    }
    PageInput input(display, app);
    value_or_exit(app.eval("shell", shell_calls_script(500)), "warm");
    auto link = input.centre("#lien", "site");
    if (!link) {
        std::fprintf(stderr, "no link on the page\n");
        std::exit(1);
    }

    std::atomic<bool> watching = true;
    std::atomic<int> peak_threads = thread_count(app.pid());
    std::thread sampler([&] {
        while (watching) {
            peak_threads = std::max(peak_threads.load(), thread_count(app.pid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    auto log_before = web_log_size(home.path());
    value_or_exit(app.control({{"stall", true}}), "stall");
    if (!input.click("#flot", 1, "site")) {
        std::fprintf(stderr, "no button to click on the page\n");
        std::exit(1);
    }

    // The shell page's calls until the launches have stopped.
    std::vector<double> trips;
    auto started = Clock::now();
    std::optional<Clock::time_point> done;
    std::size_t launches = 0;
    auto last_change = Clock::now();
    for (;;) {
        auto round = app.eval("shell", shell_calls_script(500), kAtMostAfter);
        if (round.contains("ok"))
            for (const auto& trip : round["ok"]) trips.push_back(trip.get<double>());
        else
            trips.push_back(NAN);  // no answer within the window
        auto now = Clock::now();
        if (!done && app.eval("site", "return window.flood?.done === true").value("ok", json()) == true) done = now;
        if (auto seen = witnessed(record).size(); seen != launches) {
            launches = seen;
            last_change = now;
        }
        if (done && now - *done >= kAtLeastAfter && now - last_change >= kQuietAfter) break;
        if (now - started >= kAtMostAfter) break;
    }
    auto number = [](const json& answer) {
        return answer.contains("ok") && answer["ok"].is_number() ? answer["ok"].get<double>() : NAN;
    };
    out.stall.push_back(number(app.control({{"stall", false}}, kAtMostAfter)));
    watching = false;
    sampler.join();
    out.clicked.push_back(number(app.eval("site", "return window.flood?.n ?? null", kAtMostAfter)));
    out.launched.push_back(static_cast<double>(witnessed(record).size()));
    bool unanswered = std::any_of(trips.begin(), trips.end(), [](double trip) { return std::isnan(trip); });
    out.shell_worst.push_back(unanswered ? NAN : worst(trips));
    out.threads.push_back(peak_threads);
    out.log_bytes.push_back(static_cast<double>(web_log_size(home.path()) - log_before));

    // A second click, on an ordinary link, where it was before the flood (a
    // page that does not answer cannot tell).
    auto click = Clock::now();
    input.click_at(*link);
    const std::string ordinary = site.url("/ordinaire");
    double second_ms = NAN;
    auto opened = [&] {
        auto all = witnessed(record);
        return std::find(all.begin(), all.end(), ordinary) != all.end();
    };
    if (eventually(opened, kAtMostAfter))
        second_ms = std::chrono::duration<double, std::milli>(Clock::now() - click).count();
    out.second_ms.push_back(second_ms);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 1;
    const char* baseline = std::getenv("QUILMERA_BASELINE_APP");
    TempDir certs;
    TestCertificate certificate(certs.path());
    WebServer site({{"/page.html", {"text/html", kLinkFloodPage}}}, &certificate);

    double load_before = load_average();
    Figures ours, base;
    for (int round = 0; round < rounds; ++round) {
        measure({}, site, certificate, ours);
        if (baseline) measure(baseline, site, certificate, base);
    }
    std::printf("\none real click, then the page clicks blank-target links for %d ms; medians over %d round(s)\n",
                kFloodMs, rounds);
    std::printf("%-62s %10s%s\n", "", "this build", baseline ? "   baseline" : "");
    auto row = [&](const char* name, const std::vector<double>& a, const std::vector<double>& b) {
        print_row(62, name, a, b, baseline);
    };
    row("links the page clicked", ours.clicked, base.clicked);
    row("browser launches", ours.launched, base.launched);
    row("shell call: worst round trip, ms (none: one took over 60 s)", ours.shell_worst, base.shell_worst);
    row("main loop's worst lateness, ms", ours.stall, base.stall);
    row("peak thread count of the application", ours.threads, base.threads);
    row("web log growth, bytes", ours.log_bytes, base.log_bytes);
    row("second click on an ordinary link: ms until launched (none: > 60 s)", ours.second_ms, base.second_ms);
    std::printf("load average: %.1f before, %.1f after\n", load_before, load_average());
    return 0;
}
