/*
 * Runs posted tasks one at a time, in the order posted, on whichever thread calls drain or
 * run_until; post may come from any thread and wakes a waiting run_until.
 */
#include "platform/headless/main_queue.hpp"

namespace quilmera {

void MainQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    cv_.notify_all();
}

bool MainQueue::run_one(std::unique_lock<std::mutex>& lock) {
    if (tasks_.empty()) return false;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // The lock is dropped while the task runs, so a task can post further tasks without
    // deadlocking.
    lock.unlock();
    task();
    lock.lock();
    return true;
}

void MainQueue::drain() {
    std::unique_lock lock(mutex_);
    while (run_one(lock)) {
    }
}

void MainQueue::run_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (run_one(lock)) {
        }
        if (cv_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) continue;
        return;
    }
}

}  // namespace quilmera
