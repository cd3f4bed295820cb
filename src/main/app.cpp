/*
 * Implements the application handle. Page calls pass an optional admission check and then the
 * dispatcher, and menu and per-window events go to registered handlers. Page scripts are kept per
 * service. Threads started by spawn share one stop source with sleep_for, so destroying the App
 * wakes any sleeper, requests stop and joins every thread.
 */
#include "main/app.hpp"

#include <fmt/format.h>

namespace quilmera {

App::App(Platform& platform) : platform_(platform) {}

// Stop is requested and sleepers notified before joining, so a thread in sleep_for returns false
// at once instead of sleeping out its duration. The list is swapped out under the lock and joined
// outside it, so an ending thread that calls spawn or unjoined_threads cannot block the
// destructor.
App::~App() {
    stop_.request_stop();
    sleep_cv_.notify_all();
    std::vector<Worker> threads;
    {
        std::lock_guard lock(threads_mutex_);
        threads.swap(threads_);
    }
    for (auto& worker : threads) worker.thread.join();
}

std::shared_ptr<Wa> App::wa() const {
    std::lock_guard lock(wa_mutex_);
    return wa_;
}

void App::set_wa(std::shared_ptr<Wa> wa) {
    std::lock_guard lock(wa_mutex_);
    wa_ = std::move(wa);
}

std::optional<std::string> App::admission_refusal(const PageCall& call) const {
    if (!admission_) return std::nullopt;
    return admission_(call);
}

void App::handle_page_call(const PageCall& call, const Responder& respond) {
    // Admission runs first, so a refused call never reaches a command; the refusal text is sent as
    // the error.
    if (auto refusal = admission_refusal(call)) {
        respond(Err{*refusal});
        return;
    }
    // A false return means no command matched: a call to "foo" is answered "Command foo not
    // found".
    if (!dispatcher_.dispatch(*this, call, respond))
        respond(Err{fmt::format("Command {} not found", call.command)});
}

void App::add_page_scripts(std::string_view service_id, std::vector<std::string> scripts) {
    auto& list = page_scripts_[std::string(service_id)];
    for (auto& script : scripts) list.push_back(std::move(script));
}

const std::vector<std::string>& App::added_page_scripts(std::string_view service_id) const {
    // A function-local static empty list lets the method return a reference even for a service
    // with no scripts.
    static const std::vector<std::string> none;
    auto found = page_scripts_.find(service_id);
    return found == page_scripts_.end() ? none : found->second;
}

void App::handle_menu(const std::string& id) {
    if (menu_handler_) menu_handler_(*this, id);
}

void App::set_window_event_handler(const std::string& window, WindowEventHandler handler) {
    window_handlers_[window] = std::move(handler);
}

bool App::handle_window_event(const std::string& window, WindowEvent event) {
    auto it = window_handlers_.find(window);
    // A window whose registered handler is empty counts as unhandled and returns false.
    if (it == window_handlers_.end() || !it->second) return false;
    it->second(*this, event);
    return true;
}

void App::spawn(std::function<void(std::stop_token)> body) {
    std::lock_guard lock(threads_mutex_);
    // Threads that have ended are joined here, so one thread per question or
    // analysis request does not pile up over the life of the process.
    std::erase_if(threads_, [](Worker& worker) {
        // Only workers whose body has returned are reaped, so this join waits just for the
        // thread's exit, not its work.
        if (!worker.finished->load()) return false;
        worker.thread.join();
        return true;
    });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared between the list entry and the thread and is set only after `body`
    // returns, which is what lets spawn tell finished workers apart.
    threads_.push_back(Worker{finished, std::jthread([body = std::move(body), token = stop_.get_token(), finished] {
                                  body(token);
                                  finished->store(true);
                              })});
}

std::size_t App::unjoined_threads() {
    std::lock_guard lock(threads_mutex_);
    return threads_.size();
}

bool App::sleep_for(std::chrono::milliseconds duration) {
    std::unique_lock lock(sleep_mutex_);
    auto token = stop_.get_token();
    // The predicate is always false, so only the stop token or the timeout ends the wait, and
    // spurious wakeups loop back into it.
    sleep_cv_.wait_for(lock, token, duration, [] { return false; });
    // A full 500 ms sleep returns true; a sleep cut short by the destructor returns false.
    return !token.stop_requested();
}

}  // namespace quilmera
