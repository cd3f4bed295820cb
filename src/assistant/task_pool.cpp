/*
 * Each worker holds the shared Queue, so it outlives the pool; post counts workers and idle ones
 * under its mutex to decide when to start another.
 */
#include "assistant/task_pool.hpp"

#include "main/app.hpp"

namespace quilmera {

TaskPool::TaskPool(std::size_t max_workers) : max_workers_(max_workers) {}

void TaskPool::post(App& app, std::function<void()> job) {
    bool start_worker = false;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->jobs.push_back(std::move(job));
        // Every queued job beyond the idle workers wants a worker of its own.
        if (queue_->jobs.size() > queue_->idle && queue_->workers < max_workers_) {
            ++queue_->workers;
            start_worker = true;
        }
    }
    queue_->ready.notify_one();
    if (!start_worker) return;
    app.spawn([queue = queue_](std::stop_token stop) {
        std::unique_lock lock(queue->mutex);
        while (true) {
            ++queue->idle;
            // The predicate is checked before waiting, so a job pushed before this worker started
            // is still taken; false means stop was requested.
            bool has_job = queue->ready.wait(lock, stop, [&] { return !queue->jobs.empty(); });
            --queue->idle;
            if (!has_job || stop.stop_requested()) return;
            auto next = std::move(queue->jobs.front());
            queue->jobs.pop_front();
            lock.unlock();
            // The lock is released while the job runs so others can post.
            next();
            lock.lock();
        }
    });
}

}  // namespace quilmera
