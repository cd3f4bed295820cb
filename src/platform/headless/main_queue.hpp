#pragma once
// The headless main thread: a queue of tasks that the thread owning it runs
// one at a time, in the order they were posted.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace quilmera {

class MainQueue {
public:
    void post(std::function<void()> task);
    // Runs every task queued so far (and those they queue), then returns.
    void drain();
    // Runs tasks as they come until `deadline`.
    void run_until(std::chrono::steady_clock::time_point deadline);

private:
    bool run_one(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
};

}  // namespace quilmera
