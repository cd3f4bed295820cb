// How fast one service's notifications reach the desktop, on a clock the
// test moves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/notification_pace.hpp"

namespace quilmera {
namespace {

class Pace : public ::testing::Test {
protected:
    std::int64_t now_ms = 5'000'000;
    NotificationPace pace{[this] { return now_ms; }};

    // What the offers of `titles` show at once; `watch` tells whether one of
    // them started a watch.
    std::vector<std::string> offer(const std::string& service, const std::vector<std::string>& titles,
                                   bool* watch = nullptr) {
        std::vector<std::string> shown;
        for (const auto& title : titles) {
            auto offered = pace.offer(service, Notification{title, "", std::nullopt});
            if (offered.show_now) shown.push_back(offered.show_now->title);
            if (watch && offered.watch) *watch = true;
        }
        return shown;
    }

    // What the watcher shows, following the waits it is told, until the
    // watch is over; `waits` gets each wait.
    std::vector<std::string> watch(const std::string& service, std::vector<std::int64_t>* waits = nullptr) {
        std::vector<std::string> shown;
        for (;;) {
            auto turn = pace.next(service);
            if (turn.due) shown.push_back(turn.due->title);
            if (turn.wait_ms == 0) return shown;
            if (waits) waits->push_back(turn.wait_ms);
            now_ms += turn.wait_ms;
        }
    }

    static std::vector<std::string> numbered(const std::string& prefix, int count) {
        std::vector<std::string> titles;
        for (int i = 0; i < count; ++i) titles.push_back(prefix + std::to_string(i));
        return titles;
    }
};

TEST_F(Pace, AFloodShowsABurstThenItsLatestOnceItsTurnComesAndNothingAfter) {
    bool watch_started = false;
    EXPECT_EQ(offer("site", numbered("n", 10000), &watch_started), (std::vector<std::string>{"n0", "n1", "n2"}));
    EXPECT_TRUE(watch_started);

    // Half a second later the flood is over: its latest is shown half a
    // second after, and nothing else.
    now_ms += 500;
    std::vector<std::int64_t> waits;
    EXPECT_EQ(watch("site", &waits), std::vector<std::string>{"n9999"});
    EXPECT_EQ(waits, std::vector<std::int64_t>{500});

    // A flood lasting seconds: one a second while it lasts, always the latest.
    std::vector<std::string> shown;
    for (int second = 0; second < 3; ++second) {
        bool started = false;
        for (int i = 0; i < 1000; ++i) {
            auto at_once = offer("site", {"s" + std::to_string(second) + "-" + std::to_string(i)}, &started);
            shown.insert(shown.end(), at_once.begin(), at_once.end());
            now_ms += 1;
        }
        auto turn = pace.next("site");
        if (turn.due) shown.push_back(turn.due->title);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"s0-999", "s1-999", "s2-999"}));
    EXPECT_TRUE(watch("site").empty());
}

TEST_F(Pace, AQuietServiceShowsAtOnceAndEachServiceHasItsOwnPace) {
    // One every second, or a burst after a quiet while: all at once.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(offer("site", {"a" + std::to_string(i)}), std::vector<std::string>{"a" + std::to_string(i)});
        now_ms += kNotificationIntervalMs;
    }
    offer("site", numbered("b", 5));
    EXPECT_EQ(offer("other", numbered("o", 3)), (std::vector<std::string>{"o0", "o1", "o2"}));
    now_ms += 3 * kNotificationIntervalMs;
    EXPECT_EQ(offer("site", numbered("c", 1)).size(), 0u);  // one still waits: it takes its place
    EXPECT_EQ(watch("site"), std::vector<std::string>{"c0"});
    now_ms += 3 * kNotificationIntervalMs;
    EXPECT_EQ(offer("site", numbered("d", 3)), (std::vector<std::string>{"d0", "d1", "d2"}));
    EXPECT_TRUE(watch("nobody").empty());
}

}  // namespace
}  // namespace quilmera
