// The test build's page clock (tests/gui/app/test_clock.js) in the real
// engine: timers come due when a test moves the clock, in time order, a
// page nobody moves keeps real time, and a held clock stands still.

#include <gtest/gtest.h>

#include <chrono>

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

// A page script that keeps the timer function it found at load, as the
// capture script does.
const std::map<std::string, WebServer::Page> kPages = {
    {"/page.html", {"text/html", "<!doctype html><title>Page</title><script>window.kept = setTimeout;</script>"}},
};

std::int64_t real_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TEST(TestClock, TimersComeDueWhenTheClockMovesAndUntouchedPagesKeepRealTime) {
    WebServer server(kPages);
    VirtualDisplay display;
    TempDir home;
    test::write_services(home.path(), json::array({{{"id", "moved"}, {"name", "moved"}, {"kind", "web"},
                                                    {"url", server.url("/page.html")}},
                                                   {{"id", "left"}, {"name", "left"}, {"kind", "web"},
                                                    {"url", server.url("/page.html")}}}));
    GuiApp app(display, {home.path()});
    ASSERT_TRUE(app.wait_loaded("moved")) << app.stderr_text();
    ASSERT_TRUE(app.wait_loaded("left")) << app.stderr_text();

    // A timeout of a minute, set through the copy kept at load, and an
    // interval of ten seconds: each run records the clock's time.
    auto start = app.eval("moved", R"(
        window.runs = [];
        window.start = Date.now();
        kept(() => runs.push(['minute', Date.now() - start]), 60000);
        window.every = setInterval(() => runs.push(['ten', Date.now() - start]), 10000);
        clearTimeout(setTimeout(() => runs.push(['cleared']), 30000));
        return start)");
    ASSERT_TRUE(start.contains("ok")) << start;
    EXPECT_EQ(app.eval("moved", "return runs")["ok"], json::array());

    // A minute in one move: every run in time order, at its own time; the
    // timeout set first goes before the interval due with it.
    EXPECT_EQ(app.advance_clock("moved", 60000)["ok"], 7);
    auto runs = app.eval("moved", "return runs")["ok"];
    ASSERT_EQ(runs.size(), 7u) << runs;
    const std::vector<std::pair<std::string, int>> expected = {
        {"ten", 10000}, {"ten", 20000}, {"ten", 30000}, {"ten", 40000}, {"ten", 50000}, {"minute", 60000}, {"ten", 60000}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(runs[i][0], expected[i].first) << runs;
        // The clock stands at the timer's time while it runs; real time
        // moves on by the few milliseconds a move takes.
        EXPECT_GE(runs[i][1].get<int>(), expected[i].second) << runs;
        EXPECT_LT(runs[i][1].get<int>(), expected[i].second + 1000) << runs;
    }
    // Date and Date.now have moved a minute ahead of real time.
    auto moved = app.eval("moved", "return [Date.now(), new Date().getTime(), typeof Date()]")["ok"];
    EXPECT_GE(moved[0].get<std::int64_t>(), real_now_ms() + 59000) << moved;
    EXPECT_GE(moved[1].get<std::int64_t>(), moved[0].get<std::int64_t>()) << moved;
    EXPECT_EQ(moved[2], "string");

    // An interval runs once per period; a timeout never again; a cleared
    // interval no more.
    EXPECT_EQ(app.advance_clock("moved", 25000)["ok"], 2);
    EXPECT_EQ(app.eval("moved", "clearInterval(every); return runs.slice(7).map(r => r[0])")["ok"],
              json({"ten", "ten"}));
    EXPECT_EQ(app.advance_clock("moved", 60000)["ok"], 0);

    // Set to a given time, timers due by then run.
    app.eval("moved", "setTimeout(() => runs.push(['hour']), 3600000)");
    EXPECT_EQ(app.set_clock("moved", 1893456000000)["ok"], 1);  // 2030-01-01 UTC
    EXPECT_EQ(app.eval("moved", "return runs.at(-1)")["ok"], json({"hour"}));
    EXPECT_EQ(app.eval("moved", "return new Date().getUTCFullYear()")["ok"], 2030);

    // Left alone, a clock follows real time, and so do its timers: a moved
    // page's short timer and the other page's.
    auto before = real_now_ms();
    auto left = app.eval("left", "return Date.now()")["ok"].get<std::int64_t>();
    EXPECT_GE(left, before - 1000);
    EXPECT_LE(left, real_now_ms() + 1000);
    for (const char* view : {"moved", "left"}) {
        EXPECT_EQ(app.eval(view, R"(
            const set = Date.now();
            const waited = await new Promise(r => setTimeout(() => r(Date.now() - set), 50));
            return waited >= 50)")["ok"],
                  true)
            << view;
    }

    // Held, the clock stands still: a timer already due runs on the next
    // turn, a later one only when the clock is moved to it, however much
    // real time has gone by.
    auto held = app.hold_clock("moved")["ok"];
    ASSERT_TRUE(held.is_number()) << held;
    EXPECT_EQ(app.eval("moved", R"(
        window.heldRuns = [];
        setTimeout(() => heldRuns.push('later'), 1);
        await new Promise(r => setTimeout(() => { heldRuns.push('due'); r(); }, 0));
        await __quilmeraTest.clock.sleep(50);
        return [heldRuns, Date.now()])")["ok"],
              json({json({"due"}), held}));
    EXPECT_EQ(app.advance_clock("moved", 1)["ok"], 1);
    EXPECT_EQ(app.eval("moved", "return [heldRuns, Date.now()]")["ok"],
              json({json({"due", "later"}), held.get<std::int64_t>() + 1}));
}

}  // namespace
}  // namespace quilmera
