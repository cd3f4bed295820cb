#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <vector>

#include "main/app.hpp"
#include "main/serial_worker.hpp"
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

TEST(AppThreads, ASerialWorkerRunsItsTasksInOrderOneAtATime) {
    HeadlessPlatform platform(std::nullopt);
    App app(platform);
    SerialWorker worker(app);
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running = 0, most = 0;
    for (int i = 0; i < 1000; ++i)
        worker.post([&, i] {
            int now = ++running;
            most = std::max(most.load(), now);
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            --running;
        });
    EXPECT_TRUE(test::eventually([&] {
        std::lock_guard lock(mutex);
        return order.size() == 1000;
    }));
    std::vector<int> expected(1000);
    std::iota(expected.begin(), expected.end(), 0);
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(most, 1);
}

}  // namespace
}  // namespace quilmera
