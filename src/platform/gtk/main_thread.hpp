#pragma once
// The main thread of the GLib main loop: queues work to it from any thread,
// and runs an operation there synchronously when called from elsewhere.

#include <functional>
#include <future>
#include <thread>
#include <type_traits>

namespace quilmera {

class MainThread {
public:
    // The thread constructing this object is the main thread.
    MainThread() : id_(std::this_thread::get_id()) {}

    bool is_current() const { return std::this_thread::get_id() == id_; }

    // Runs `task` later on the main loop, in the order posted.
    static void post(std::function<void()> task);

    // Runs `operation` on the main thread and returns its result: at once on
    // the main thread itself, else after the main loop has run it.
    template <class F>
    auto call(F&& operation) -> std::invoke_result_t<F> {
        if (is_current()) return operation();
        std::packaged_task<std::invoke_result_t<F>()> task(std::forward<F>(operation));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

private:
    std::thread::id id_;
};

}  // namespace quilmera
