#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "main/app.hpp"
#include "platform/headless/headless_platform.hpp"
#include "support/wait.hpp"

namespace quilmera {
namespace {

TEST(AppThreads, FinishedThreadsAreJoinedAndRunningOnesStopWithTheApp) {
    HeadlessPlatform platform(std::nullopt);
    std::atomic<int> ran = 0;
    std::atomic<bool> sleeper_saw_stop = false;
    {
        App app(platform);
        app.spawn([&](std::stop_token) {
            // Wakes as soon as the App ends, long before the hour.
            sleeper_saw_stop = !app.sleep_for(std::chrono::hours(1));
        });
        for (int i = 0; i < 50; ++i) app.spawn([&](std::stop_token) { ++ran; });
        // The next start joins the threads that have ended: only the sleeper
        // and the newest short thread may still be held. Without that the
        // count only grows.
        EXPECT_TRUE(test::eventually([&] {
            app.spawn([](std::stop_token) {});
            return app.unjoined_threads() <= 2;
        })) << app.unjoined_threads() << " threads held";
    }
    EXPECT_EQ(ran, 50);
    EXPECT_TRUE(sleeper_saw_stop);
}

}  // namespace
}  // namespace quilmera
