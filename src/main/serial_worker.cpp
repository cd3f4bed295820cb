/*
 * Queues tasks and drains them in order on one spawned thread at a time, which ends when the queue
 * empties.
 */
#include "main/serial_worker.hpp"

#include "main/app.hpp"

namespace quilmera {

SerialWorker::SerialWorker(App& app) : app_(app) {}

void SerialWorker::post(std::function<void()> task) {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->tasks.push_back(std::move(task));
        // The old flag tells whether a thread is already draining; only the post that turns it on
        // spawns one.
        if (std::exchange(queue_->running, true)) return;
    }
    app_.spawn([queue = queue_](std::stop_token stop) {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(queue->mutex);
                if (queue->tasks.empty() || stop.stop_requested()) {
                    queue->tasks.clear();
                    queue->running = false;
                    return;
                }
                next = std::move(queue->tasks.front());
                queue->tasks.pop_front();
            }
            next();
        }
    });
}

}  // namespace quilmera
