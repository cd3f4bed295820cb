#pragma once
// A desktop notification server of the test's own on a session bus: it
// keeps what it is asked to show, and can refuse, as a server that fails
// does. (dunst shows everything and tells nothing of what it refused.)

#include <atomic>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

namespace quilmera::test {

class NotificationServer {
public:
    // Takes the server's name on the bus at `bus` before it returns, taking
    // notifications or refusing them from the start; throws when it cannot.
    explicit NotificationServer(const std::string& bus, bool refusing = false);
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    // From now on, answers every notification with an error (or takes them).
    void refuse(bool refuse) { refusing_ = refuse; }
    // The titles of the notifications taken so far, in order.
    std::vector<std::string> taken();
    // How many it has refused so far.
    std::size_t refused() const { return refused_; }

private:
    void serve(const std::string& bus, std::promise<std::string> started);
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

    std::atomic<bool> refusing_{false};
    std::atomic<std::size_t> refused_{0};
    std::mutex mutex_;
    std::vector<std::string> taken_;
    // The server thread's, where the bus calls are answered.
    std::unique_ptr<GMainContext, decltype(&g_main_context_unref)> context_{g_main_context_new(), g_main_context_unref};
    std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop_{g_main_loop_new(context_.get(), FALSE),
                                                                   g_main_loop_unref};
    std::thread thread_;
};

}  // namespace quilmera::test
