#pragma once
// Desktop notifications (freedesktop, through libnotify) on a worker thread
// of their own: reaching the notification server is a blocking D-Bus call
// that may fail or take a while, and must never hold up the main loop.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/types.hpp"

namespace quilmera {

class Notifier {
public:
    Notifier() = default;
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Queues the notification; a failure to show it is written to the web log.
    void show(Notification notification);
    // Queues the question whether a notification server answers.
    void ask_permission(std::function<void(bool granted)> on_answer);

private:
    void post(std::function<void()> task);
    void run(std::stop_token stop);
    bool ready();

    std::mutex mutex_;
    std::condition_variable_any cv_;
    std::deque<std::function<void()>> tasks_;
    std::jthread worker_;
    bool initialised_ = false;  // worker thread only
};

// The freedesktop sound name standing in for a macOS system sound.
std::string freedesktop_sound(const std::string& macos_sound);

}  // namespace quilmera
