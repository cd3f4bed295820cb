/*
 * Handles notifications raised by service pages. web_notify accepts only web services not marked
 * browser, records the service as notifying, and stops there while the user is looking at it.
 * Otherwise it trims and shortens the title and body, hands the notification to the service's
 * pace, adds one to the unread count, and updates the badges and the window's attention.
 * notify_for_service shows the notification at once, or starts the single watcher thread that
 * drains the waiting one.
 */
#include "main/notifications.hpp"

#include <array>
#include <chrono>
#include <mutex>

#include "common/white_space.hpp"
#include "common/utf8.hpp"
#include "main/app.hpp"
#include "main/events.hpp"
#include "main/main_window.hpp"
#include "main/service_files.hpp"
#include "main/unread.hpp"

namespace quilmera {

namespace {

// Caps on the length, applied after white space is trimmed.
constexpr std::size_t kTitleMaxChars = 120;
constexpr std::size_t kBodyMaxChars = 400;

// The user is looking at the service: the window is in front, shown, not
// minimised, and the service is the active view. A window state that
// cannot be read lets the notification through.
bool user_looks_at(App& app, const std::string& id) {
    Platform& platform = app.platform();
    // With no window the user cannot be looking, so the notification goes through.
    if (!platform.window_exists(kMainWindow)) return false;
    auto state = platform.window_state(kMainWindow);
    if (!state || !state->focused || !state->visible || state->minimized) return false;
    std::lock_guard lock(app.state().active_mutex);
    return app.state().active == id;
}

struct WebNotifyArgs {
    std::string title;
    std::string body;
    static constexpr auto keys() {
        return std::array{arg<&WebNotifyArgs::title>("title"), arg<&WebNotifyArgs::body>("body")};
    }
};

Result<Answer> web_notify(const Call& call, const WebNotifyArgs& args) {
    App& app = call.app;
    const std::string& id = call.caller.webview;
    auto service = find_service(app, id);
    if (!service || service->kind != ServiceKind::Web || service->browser) return Answer(nullptr);
    {
        std::lock_guard lock(app.state().notifying_mutex);
        // The service is recorded as notifying even when the user is looking at it and nothing is
        // shown.
        app.state().notifying.insert(id);
    }
    if (user_looks_at(app, id)) return Answer(nullptr);

    std::string title(utf8_prefix(trim_white_space(args.title), kTitleMaxChars));
    // A title that is empty after trimming becomes the service's name.
    if (title.empty()) title = service->name;
    std::string body(utf8_prefix(trim_white_space(args.body), kBodyMaxChars));
    notify_for_service(app, id, with_glass_sound(Notification{std::move(title), std::move(body), std::nullopt}));
    {
        std::lock_guard lock(app.state().notif_unread_mutex);
        // One is added for every notification handed to the pace, including those that a newer one
        // later replaces before they are shown.
        ++app.state().notif_unread[id];
    }
    (void)emit_badge(app, id, unread_count(app, id));
    update_dock_badge(app, id);
    request_attention_if_unfocused(app);
    return Answer(nullptr);
}

}  // namespace

void notify_for_service(App& app, std::string_view service_id, Notification notification) {
    auto offered = app.state().notification_pace.offer(service_id, std::move(notification));
    // A failure to show is the platform's to log.
    if (offered.show_now) (void)app.platform().notify(*offered.show_now);
    if (!offered.watch) return;
    // The watcher polls next: it shows a due notification, then sleeps for wait_ms; a wait of 0
    // (none waiting) or an interrupted sleep ends the thread.
    app.spawn([&app, id = std::string(service_id)](std::stop_token) {
        for (;;) {
            auto turn = app.state().notification_pace.next(id);
            if (turn.due) (void)app.platform().notify(*turn.due);
            if (turn.wait_ms == 0 || !app.sleep_for(std::chrono::milliseconds(turn.wait_ms))) return;
        }
    });
}

Notification with_glass_sound(Notification notification) {
    notification.sound = "Glass";
    return notification;
}

std::vector<Command> notification_commands() {
    return {command<WebNotifyArgs>("web_notify", {Capability::ServicePages}, web_notify)};
}

}  // namespace quilmera
