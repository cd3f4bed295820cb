// The bridge under a flood of large messages from a frame: a service page
// holds a frame of another origin that posts texts of 12 MB without a token
// ({"cmd":"x","args":[1,1,1,…]}, a call as the page API writes it but for
// the token) to the bridge's message handler, one after the other, as fast
// as the answers come, when it can reach the handler at all. Measured in the
// real app:
//   - calls of the shell page (get_services), one after the other, answered
//     in the page: their round trip when all is quiet, and their worst
//     during 15 s of the flood (target < 100 ms);
//   - the main loop's worst lateness during the flood (a 10 ms timer of the
//     test build), and how many texts the frame got answered a second;
//   - the round trip of one such text, posted by the frame when all is
//     quiet, until its refusal comes back (when the frame can post);
//   - the round trip of the service page's own call of 12 MB (web_debug,
//     with its token), until it is answered.
// Then, in this process, the native side's own reading of one such text as
// the engine hands it over: the token read from the start of the text,
// against the whole text copied out of the engine and parsed (the reading
// before texts were refused unread).
//
// QUILMERA_BASELINE_APP=PATH (another build of quilmera-test-app, such as
// one built from the main branch) measures that build too, its rounds
// interleaved with this build's, so that both see the same machine.
//
//   build/bench_gui_bridge_flood [rounds, default 2]

#include <jsc/jsc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/glib_ptr.hpp"
#include "platform/gtk/gtk_impl.hpp"
#include "side_by_side.hpp"
#include "support/display.hpp"
#include "support/flood_pages.hpp"
#include "support/gui_app.hpp"
#include "support/temp_dir.hpp"
#include "support/web_server.hpp"

using namespace quilmera;
using namespace quilmera::test;
using namespace quilmera::bench;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLong = std::chrono::minutes(10);  // the build before answered a call in seconds
// How long the shell page calls during the flood: longer than the build
// before took to refuse one text.
constexpr int kFloodMs = 15000;

// The service page's own call of 12 MB: its round trip in ms.
const char* kOwnLargeCall = R"(
    const msg = 'x'.repeat(12e6);
    const start = performance.now();
    await window.__quilmeraInvoke('web_debug', {msg}).catch(() => null);
    return performance.now() - start;)";

json eval_or_exit(GuiApp& app, const std::string& view, const std::string& body) {
    auto answer = app.eval(view, body, kLong);
    if (!answer.contains("ok")) {
        std::fprintf(stderr, "%s: %s\n", view.c_str(), answer.dump().c_str());
        std::exit(1);
    }
    return answer["ok"];
}

std::vector<double> shell_calls(GuiApp& app, int ms) {
    return eval_or_exit(app, "shell", shell_calls_script(ms)).get<std::vector<double>>();
}

struct Figures {
    std::string frame_handler;  // the type of the message handler as the frame sees it
    std::vector<double> idle_median, idle_worst, flood_median, flood_worst, calls, stall, sent_per_s, frame_text,
        own_call;
};

void measure(const std::filesystem::path& program, const WebServer& site, const TestCertificate& certificate,
             Figures& out) {
    VirtualDisplay display;
    TempDir home;
    write_services(home.path(), json::array({{{"id", "site"}, {"name", "Site"}, {"kind", "web"},
                                              {"url", site.url("/page.html")}}}));
    GuiApp app(display, {home.path(), {{"QUILMERA_TEST_TLS_CERT", certificate.cert.string()}}, false, true, "", program});
    if (!app.wait_loaded("site")) {
        std::fprintf(stderr, "the service page did not load\n%s", app.stderr_text().c_str());
        std::exit(1);
    }
    out.frame_handler = eval_or_exit(app, "site", "return await fromFrame()")["handler"].get<std::string>();
    bool frame_posts = out.frame_handler != "undefined";

    shell_calls(app, 500);  // warm
    auto idle = shell_calls(app, 2000);
    out.idle_median.push_back(median(idle));
    out.idle_worst.push_back(worst(idle));

    eval_or_exit(app, "site", "toFrame('go-call'); return await fromFrame()");
    app.control({{"stall", true}});
    auto during = shell_calls(app, kFloodMs);
    out.stall.push_back(app.control({{"stall", false}}, kLong)["ok"].get<double>());
    auto flood = eval_or_exit(app, "site", "toFrame('stop'); return await fromFrame()");
    out.flood_median.push_back(median(during));
    out.flood_worst.push_back(worst(during));
    out.calls.push_back(static_cast<double>(during.size()));
    out.sent_per_s.push_back(flood["sent"].get<double>() * 1000 / flood["ms"].get<double>());

    std::vector<double> one, own;
    for (int i = 0; i < 3; ++i) {
        if (frame_posts) one.push_back(eval_or_exit(app, "site", "toFrame('one'); return (await fromFrame()).ms").get<double>());
        own.push_back(eval_or_exit(app, "site", kOwnLargeCall).get<double>());
    }
    if (frame_posts) out.frame_text.push_back(median(one));
    out.own_call.push_back(median(own));
}

// The native side's reading of one 12 MB text without a token, as the
// engine hands it over, in ms (median of 5).
struct Reading {
    double head_ms = 0;
    double whole_ms = 0;
};

Reading reading_in_process() {
    auto context = GObjectPtr<JSCContext>::adopt(jsc_context_new());
    std::string message = R"({"cmd":"x","args":[)";
    for (int i = 0; i < 6'000'000; ++i) message += "1,";
    message += "1]}";
    auto text = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context.get(), message.c_str()));
    std::vector<double> head, whole;
    for (int i = 0; i < 5; ++i) {
        auto start = Clock::now();
        auto read = read_message_head(text.get());
        head.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!read || read->length != message.size()) std::exit(1);
        start = Clock::now();
        GCharPtr copied(jsc_value_to_string(text.get()));
        auto parsed = parse_page_json(copied.get());
        whole.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!parsed) std::exit(1);
    }
    return {median(head), median(whole)};
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 2;
    const char* baseline = std::getenv("QUILMERA_BASELINE_APP");
    TempDir certs;
    TestCertificate certificate(certs.path());
    WebServer frames({{"/frame.html", {"text/html", kFloodFramePage}}}, &certificate);
    WebServer site({{"/page.html", {"text/html", flood_site_page(frames.url("/frame.html"))}}}, &certificate);

    double load_before = load_average();
    Figures ours, base;
    for (int round = 0; round < rounds; ++round) {
        measure({}, site, certificate, ours);
        if (baseline) measure(baseline, site, certificate, base);
    }
    double load_after = load_average();
    Reading reading = reading_in_process();

    std::printf("bridge under a frame's flood of 12 MB untokened texts; medians over %d round(s), ms\n", rounds);
    std::printf("the frame's message handler: %s%s%s\n", ours.frame_handler.c_str(),
                baseline ? ", baseline: " : "", baseline ? base.frame_handler.c_str() : "");
    std::printf("%-62s %10s%s\n", "", "this build", baseline ? "   baseline" : "");
    print_row(62, "shell call, quiet: median round trip", ours.idle_median, base.idle_median, baseline);
    print_row(62, "shell call, quiet (2 s of calls): worst round trip", ours.idle_worst, base.idle_worst, baseline);
    print_row(62, "shell call during the flood: median round trip", ours.flood_median, base.flood_median, baseline);
    print_row(62, "shell call during the flood: worst round trip (target < 100)", ours.flood_worst, base.flood_worst,
              baseline);
    print_row(62, "shell calls answered during the 15 s of flood", ours.calls, base.calls, baseline);
    print_row(62, "main loop's worst lateness during the flood", ours.stall, base.stall, baseline);
    print_row(62, "frame's texts answered per second during the flood", ours.sent_per_s, base.sent_per_s, baseline);
    print_row(62, "one text from the frame, quiet: round trip to its refusal", ours.frame_text, base.frame_text, baseline);
    print_row(62, "the service page's own 12 MB call: round trip", ours.own_call, base.own_call, baseline);
    std::printf("native reading of one such text, in process: token from the start %.3f ms; "
                "whole text copied and parsed %.1f ms\n",
                reading.head_ms, reading.whole_ms);
    std::printf("load average: %.1f before, %.1f after\n", load_before, load_after);
    return 0;
}
