#pragma once
// A small pool of worker threads for blocking jobs that must not run on the
// main thread (a page command answered later). Workers are started with
// `App::spawn` as work arrives, up to a maximum, and then wait for more; they
// end when the application stops. Jobs still queued then are dropped. One
// pool serves one application.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quilmera {

class App;

class TaskPool {
public:
    explicit TaskPool(std::size_t max_workers);

    // Queues the job; a free worker takes it, or a new one is started on
    // `app` while there are fewer than the maximum.
    void post(App& app, std::function<void()> job);

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable_any ready;
        std::deque<std::function<void()>> jobs;
        std::size_t workers = 0;
        std::size_t idle = 0;
    };

    std::size_t max_workers_;
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

}  // namespace quilmera
