/*
 * Runs desktop notifications and the permission question on one worker thread, fed through a
 * mutex-guarded queue. post adds a task, evicts the oldest droppable one when too many are
 * waiting, starts the worker on first use and wakes it; run takes tasks one at a time and executes
 * them outside the lock. deliver and ready touch libnotify only from that worker, which
 * initialises it lazily. show, show_reminder and ask_permission each wrap their work in a task and
 * differ only in whether it may be dropped and who hears the outcome.
 */
#include "platform/gtk/notifier.hpp"

#include <libnotify/notify.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "common/glib_ptr.hpp"
#include "common/web_log.hpp"
#include "context/app_identity.hpp"

namespace quilmera {

std::string freedesktop_sound(const std::string& macos_sound) {
    if (macos_sound == "Glass") return "message-new-instant";
    return macos_sound;
}

Notifier::~Notifier() {
    if (worker_.joinable()) {
        // The worker is declared after the queue and mutex, so it is joined before they are
        // destroyed; a task in progress finishes first.
        worker_.request_stop();
        cv_.notify_all();
    }
}

void Notifier::post(Task task) {
    std::lock_guard lock(mutex_);
    // Only droppable tasks are counted: with four such shows waiting, a fifth erases the frontmost
    // one and dropped_ becomes 1, while reminders and questions stay.
    if (task.droppable &&
        std::ranges::count_if(tasks_, [](const Task& t) { return t.droppable; }) >=
            static_cast<std::ptrdiff_t>(kWaitingNotifications)) {
        tasks_.erase(std::ranges::find_if(tasks_, [](const Task& t) { return t.droppable; }));
        ++dropped_;
    }
    tasks_.push_back(std::move(task));
    // The thread is started lazily by the first post, so a Notifier that never shows anything
    // never starts one.
    if (!worker_.joinable()) worker_ = std::jthread([this](std::stop_token stop) { run(stop); });
    cv_.notify_one();
}

void Notifier::run(std::stop_token stop) {
    while (true) {
        Task task;
        std::size_t dropped = 0;
        {
            std::unique_lock lock(mutex_);
            // The wait returns false only when a stop was requested and the queue is empty, so
            // queued tasks are still run before the worker exits.
            if (!cv_.wait(lock, stop, [this] { return !tasks_.empty(); })) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
            // The drop count is only taken when the queue has just emptied, so one log line covers
            // a whole burst.
            if (tasks_.empty()) dropped = std::exchange(dropped_, 0);
        }
        // Running outside the lock keeps post from blocking on the D-Bus call.
        task.run();
        if (dropped > 0) web_log("app", fmt::format("{} notification(s) non affichée(s) : trop à la fois", dropped));
    }
}

bool Notifier::ready() {
    // A failed notify_init is retried on the next call rather than remembered.
    if (!initialised_) initialised_ = notify_init(std::string(kProductName).c_str());
    return initialised_;
}

namespace {

// A server that reads markup in bodies would take a page's "<a href>" or
// "<img>" for its own: the body is escaped for it, so it shows as typed.
std::string plain_body(const std::string& body) {
    bool markup = false;
    // The server's capabilities are asked on every notification.
    GList* caps = notify_get_server_caps();
    for (GList* it = caps; it; it = it->next)
        if (std::string_view(static_cast<const char*>(it->data)) == "body-markup") markup = true;
    g_list_free_full(caps, g_free);
    if (!markup) return body;
    GCharPtr escaped(g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size())));
    return escaped.get();
}

}  // namespace

Result<void> Notifier::deliver(const Notification& n) {
    if (!ready()) return Err{"libnotify indisponible"};
    GObjectPtr<NotifyNotification> shown = GObjectPtr<NotifyNotification>::adopt(
        notify_notification_new(n.title.c_str(), plain_body(n.body).c_str(), nullptr));
    notify_notification_set_app_name(shown.get(), std::string(kProductName).c_str());
    notify_notification_set_hint_string(shown.get(), "desktop-entry", std::string(kAppIdentifier).c_str());
    if (n.sound) notify_notification_set_hint_string(shown.get(), "sound-name", freedesktop_sound(*n.sound).c_str());
    GError* error = nullptr;
    if (!notify_notification_show(shown.get(), &error)) {
        // The error is owned before its text is read, so it is freed after the message is copied
        // out.
        GErrorPtr owned(error);
        return Err{gerror_text(error)};
    }
    return {};
}

void Notifier::show(Notification notification) {
    auto show = [this, n = std::move(notification)] {
        if (auto shown = deliver(n); !shown) web_log("app", fmt::format("notification non affichée : {}", shown.error()));
    };
    post({std::move(show), /*droppable=*/true});
}

void Notifier::show_reminder(Notification notification, std::function<void(Result<void>)> on_done) {
    auto show = [this, n = std::move(notification), on_done = std::move(on_done)] {
        auto shown = deliver(n);
        // on_done runs on the worker thread, not the main loop.
        if (on_done) on_done(std::move(shown));
    };
    post({std::move(show), /*droppable=*/false});
}

void Notifier::ask_permission(std::function<void(bool granted)> on_answer) {
    auto ask = [this, on_answer = std::move(on_answer)] {
        bool granted = false;
        if (ready()) {
            char* name = nullptr;
            // A server that reports its info counts as granting; the returned name is only freed.
            granted = notify_get_server_info(&name, nullptr, nullptr, nullptr);
            g_free(name);
        }
        if (on_answer) on_answer(granted);
    };
    post({std::move(ask), /*droppable=*/false});
}

}  // namespace quilmera
