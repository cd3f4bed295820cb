// When the tick starts the day analysis.

#include <gtest/gtest.h>


#include "followup_fixture.hpp"
#include "support/wait.hpp"
#include "wa/tick.hpp"

namespace quilmera {
namespace {

using namespace std::chrono_literals;

class Tick : public test::StoreFixture {};

TEST_F(Tick, AnalysisStartRules) {
    Wa& wa = start();
    constexpr std::int64_t now = 1'800'000'000;
    struct Case {
        bool pending, forced;
        std::int64_t since_pass, since_ingest;
        bool due;
    };
    const Case cases[] = {
        {true, false, 59, 60, false},    // a minute at least after the last pass
        {true, false, 60, 60, true},
        {true, false, 100, 39, false},   // messages still arriving
        {true, false, 100, 40, true},    // quiet for 40 s
        {true, false, 149, 0, false},
        {true, false, 150, 0, true},     // at the latest 150 s after the last pass
        {false, false, 10000, 10000, false},
        {false, true, 0, 0, true},       // asked for: at once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("pending {} forced {} since pass {} since ingest {}", c.pending, c.forced,
                                 c.since_pass, c.since_ingest));
        wa.pending = c.pending;
        wa.forced = c.forced;
        wa.last_analysis = now - c.since_pass;
        wa.last_ingest = now - c.since_ingest;
        EXPECT_EQ(analysis_due(wa, now), c.due);
    }
}

TEST_F(Tick, AForcedStartWaitsForTheRunningPass) {
    start();
    auto wa = app_.wa();
    wa->forced = true;
    wa->running = true;
    start_analysis_if_due(app_, wa, now_unix());
    EXPECT_TRUE(wa->forced);  // nothing started: still asked for
    EXPECT_TRUE(wa->running);

    // Once the pass has ended, the next tick starts one and clears the request;
    // with nothing pending that pass ends at once.
    wa->running = false;
    start_analysis_if_due(app_, wa, now_unix());
    EXPECT_FALSE(wa->forced);
    EXPECT_TRUE(test::eventually([&] { return !wa->running; }));
    EXPECT_FALSE(test::records_of(take_events(), "event", "wa-updated").empty());  // the pass ran
}

}  // namespace
}  // namespace quilmera
