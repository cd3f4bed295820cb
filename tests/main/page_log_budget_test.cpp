// The web log's budget per web view, on a clock the test moves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/page_log_budget.hpp"

namespace quilmera {
namespace {

using Outcome = PageLogBudget::Outcome;

class Budget : public ::testing::Test {
protected:
    std::int64_t now_ms = 1'700'000'000'000;  // the start of a second
    std::vector<std::string> lines;           // "[tag] message"
    PageLogBudget budget{[this](std::string_view tag, std::string_view message) {
                             lines.push_back("[" + std::string(tag) + "] " + std::string(message));
                         },
                         [this] { return now_ms; }};

    // Sends `count` lines "{prefix}{i}"; answers how each went.
    std::vector<Outcome> flood(const std::string& webview, int count, const std::string& prefix = "l") {
        std::vector<Outcome> outcomes;
        for (int i = 0; i < count; ++i) outcomes.push_back(budget.log(webview, prefix + std::to_string(i)));
        return outcomes;
    }
};

TEST_F(Budget, FiftyLinesASecondThenOneCountOnceAWholeSecondWentByWithoutIgnoring) {
    auto outcomes = flood("site", 120);
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines.front(), "[site] l0");
    EXPECT_EQ(lines.back(), "[site] l49");
    EXPECT_EQ(outcomes[49], Outcome::Written);
    EXPECT_EQ(outcomes[50], Outcome::FloodBegins);  // the watcher starts once
    EXPECT_EQ(outcomes[51], Outcome::Ignored);
    EXPECT_EQ(outcomes[119], Outcome::Ignored);

    // Still flooding in the next second: 50 more go through.
    now_ms += 1000;
    EXPECT_EQ(budget.settle("site"), 1000);  // the end of the second after the last ignored line
    flood("site", 60, "m");
    EXPECT_EQ(lines.size(), 100u);
    EXPECT_EQ(lines.back(), "[site] m49");
    EXPECT_EQ(budget.settle("site"), 2000);

    // A quiet second: the count comes, once.
    now_ms += 1999;
    EXPECT_EQ(budget.settle("site"), 1);
    now_ms += 1;
    EXPECT_EQ(budget.settle("site"), 0);
    EXPECT_EQ(lines.back(), "[site] … 80 ligne(s) ignorée(s)");
    EXPECT_EQ(budget.settle("site"), 0);
    EXPECT_EQ(lines.size(), 101u);

    // The next flood starts a watcher again.
    EXPECT_EQ(flood("site", 51)[50], Outcome::FloodBegins);
}

TEST_F(Budget, TheCountGoesBeforeTheFirstLineAfterTheFloodEvenBeforeTheWatcherAsks) {
    flood("site", 55);
    now_ms += 2500;
    EXPECT_EQ(budget.log("site", "après"), Outcome::Written);
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines[50], "[site] … 5 ligne(s) ignorée(s)");
    EXPECT_EQ(lines[51], "[site] après");
    EXPECT_EQ(budget.settle("site"), 0);  // nothing left to tell
    EXPECT_EQ(lines.size(), 52u);
}

TEST_F(Budget, EachWebViewHasItsOwnAndNothingBelowTheLimitIsLost) {
    flood("site", 60);
    EXPECT_EQ(flood("shell", 50), std::vector<Outcome>(50, Outcome::Written));
    // One line every 25 ms for ten seconds: 40 a second, all written.
    for (int i = 0; i < 400; ++i) {
        now_ms += 25;
        EXPECT_EQ(budget.log("whatsapp", "w"), Outcome::Written) << i;
    }
    EXPECT_EQ(lines.size(), 50u + 50u + 400u);
}

TEST_F(Budget, FlushTellsTheCountAtOnceAndAClockSetBackDoesNotHoldIt) {
    flood("site", 53);
    budget.flush("site");
    EXPECT_EQ(lines.back(), "[site] … 3 ligne(s) ignorée(s)");
    now_ms += 1000;
    flood("site", 51);
    now_ms -= 3'600'000;
    EXPECT_EQ(budget.settle("site"), 2000);
}

}  // namespace
}  // namespace quilmera
