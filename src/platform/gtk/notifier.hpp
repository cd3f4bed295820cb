#pragma once
// Desktop notifications (freedesktop, through libnotify) on a worker thread
// of their own: reaching the notification server is a blocking D-Bus call
// that may fail or take a while, and must never hold up the main loop. The
// server takes a few a second: past kWaitingNotifications waiting, the
// oldest is dropped, so that a new one is never stuck behind a backlog.
// The application's own reminders are never dropped and never counted
// there: each is the user's, and its sender learns whether it was shown.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "common/result.hpp"
#include "platform/types.hpp"

namespace quilmera {

inline constexpr std::size_t kWaitingNotifications = 4;

class Notifier {
public:
    Notifier() = default;
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Queues the notification; a failure to show it is written to the web
    // log, and so is, once the queue is empty again, how many were dropped.
    void show(Notification notification);
    // Queues a reminder, kept whatever else waits; `on_done` runs on the
    // worker with whether the server took it (its error otherwise).
    void show_reminder(Notification notification, std::function<void(Result<void>)> on_done);
    // Queues the question whether a notification server answers.
    void ask_permission(std::function<void(bool granted)> on_answer);

private:
    struct Task {
        std::function<void()> run;
        bool droppable = false;  // a notification, not an answer someone waits for
    };
    void post(Task task);
    void run(std::stop_token stop);
    bool ready();
    // Hands the notification to the server (worker thread only).
    Result<void> deliver(const Notification& notification);

    std::mutex mutex_;
    std::condition_variable_any cv_;
    std::deque<Task> tasks_;
    std::size_t dropped_ = 0;  // since the queue was last empty
    std::jthread worker_;
    bool initialised_ = false;  // worker thread only
};

// The freedesktop sound name standing in for a macOS system sound.
std::string freedesktop_sound(const std::string& macos_sound);

}  // namespace quilmera
