#include <gtest/gtest.h>

#include <atomic>

#include "main/app.hpp"
#include "platform/headless/headless_platform.hpp"

namespace quilmera {
namespace {

TEST(AppThreads, FinishedThreadsAreJoinedAndRunningOnesStopWithTheApp) {
    HeadlessPlatform platform(std::nullopt);
    std::atomic<int> ran = 0;
    std::atomic<bool> sleeper_saw_stop = false;
    {
        App app(platform);
        for (int i = 0; i < 50; ++i) app.spawn([&](std::stop_token) { ++ran; });
        app.spawn([&](std::stop_token) {
            // Wakes as soon as the App ends, long before the hour.
            sleeper_saw_stop = !app.sleep_for(std::chrono::hours(1));
        });
    }
    EXPECT_EQ(ran, 50);
    EXPECT_TRUE(sleeper_saw_stop);
}

}  // namespace
}  // namespace quilmera
