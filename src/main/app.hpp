#pragma once
// The application handle: the platform, the dispatcher and the managed
// records that every handler and background thread reaches.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "main/app_state.hpp"
#include "main/dispatcher.hpp"
#include "platform/page_call.hpp"
#include "platform/platform.hpp"

namespace quilmera {

struct Wa;
class Ptys;

// Decides whether a page may call a command: none when admitted, else the
// refusal text the page receives.
using AdmissionCheck = std::function<std::optional<std::string>(const PageCall&)>;
using MenuHandler = std::function<void(App&, const std::string& id)>;
using WindowEventHandler = std::function<void(App&, WindowEvent)>;

class App {
public:
    explicit App(Platform& platform);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Platform& platform() { return platform_; }
    Dispatcher& dispatcher() { return dispatcher_; }
    AppState& state() { return state_; }
    // The follow-up store's record, once the store has started.
    std::shared_ptr<Wa> wa() const;
    void set_wa(std::shared_ptr<Wa> wa);

    // The terminal sessions, handed in at start-up. They go with the App,
    // after its threads have been joined.
    std::shared_ptr<Ptys> ptys() const { return ptys_; }
    void set_ptys(std::shared_ptr<Ptys> ptys) { ptys_ = std::move(ptys); }

    void set_admission(AdmissionCheck check) { admission_ = std::move(check); }

    // Scripts a subsystem injects into one service's page, after those of
    // every service page; added while wiring, before the event loop.
    void add_page_scripts(std::string_view service_id, std::vector<std::string> scripts);
    // Those of `service_id`; none when no subsystem added any.
    const std::vector<std::string>& added_page_scripts(std::string_view service_id) const;

    // Handles a page call on the main thread: admission, then the dispatcher.
    void handle_page_call(const PageCall& call, const Responder& respond);
    // The admission check alone, for calls the platform answers itself: none
    // when admitted, else the refusal text.
    std::optional<std::string> admission_refusal(const PageCall& call) const;

    // Menu events (application and context menus) and window events, on the
    // main thread; events nobody handles are ignored.
    void set_menu_handler(MenuHandler handler) { menu_handler_ = std::move(handler); }
    void handle_menu(const std::string& id);
    void set_window_event_handler(const std::string& window, WindowEventHandler handler);
    // False when the window has no handler. A window with a handler never
    // closes by itself: its handler decides what a close request does.
    bool handle_window_event(const std::string& window, WindowEvent event);

    // Starts a background thread owned by the application. The process never
    // stops them; an App that is destroyed (tests) asks them to stop and joins.
    void spawn(std::function<void(std::stop_token)> body);
    // Sleeps up to `duration`; false when the application is stopping.
    bool sleep_for(std::chrono::milliseconds duration);
    bool stopping() const { return stop_.stop_requested(); }
    // Threads started and not joined yet, finished or not.
    std::size_t unjoined_threads();

private:
    Platform& platform_;
    Dispatcher dispatcher_;
    AppState state_;
    AdmissionCheck admission_;
    MenuHandler menu_handler_;
    std::map<std::string, WindowEventHandler> window_handlers_;
    std::map<std::string, std::vector<std::string>, std::less<>> page_scripts_;

    mutable std::mutex wa_mutex_;
    std::shared_ptr<Wa> wa_;

    std::stop_source stop_;
    std::mutex sleep_mutex_;
    std::condition_variable_any sleep_cv_;
    struct Worker {
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread thread;
    };
    std::mutex threads_mutex_;
    std::vector<Worker> threads_;

    std::shared_ptr<Ptys> ptys_;
};

}  // namespace quilmera
