#pragma once
// Work done off the main thread one task after the other, on one thread
// that runs while there is work and ends when there is none: however many
// tasks come, they cost a queue, never a thread each.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quilmera {

class App;

class SerialWorker {
public:
    explicit SerialWorker(App& app);

    // Runs `task` after those posted before it. Tasks still waiting when
    // the application stops are dropped.
    void post(std::function<void()> task);

private:
    // Shared with the thread, which may outlive the worker.
    struct Queue {
        std::mutex mutex;
        std::deque<std::function<void()>> tasks;
        bool running = false;  // a thread takes the tasks
    };

    App& app_;
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

}  // namespace quilmera
