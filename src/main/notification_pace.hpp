#pragma once
// How fast one service may put notifications on the desktop: a burst of
// kNotificationBurst at once, then one every kNotificationIntervalMs. Past
// that a notification waits for its turn, and a newer one takes the place of
// the one waiting, so a page that raises thousands shows a few, then its
// latest within an interval of its last, and nothing after that.
// Thread-safe: pages notify on the main thread, a watcher shows the waiting
// one.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.hpp"

namespace quilmera {

inline constexpr int kNotificationBurst = 3;
inline constexpr std::int64_t kNotificationIntervalMs = 1000;

// Milliseconds of a clock that never goes back.
std::int64_t steady_ms();

class NotificationPace {
public:
    using Clock = std::function<std::int64_t()>;  // milliseconds

    explicit NotificationPace(Clock now_ms = steady_ms);

    struct Offered {
        std::optional<Notification> show_now;  // none: it waits
        // It waits, the first to: someone must now call `next` until none
        // waits, so that it is shown.
        bool watch = false;
    };
    Offered offer(std::string_view service, Notification notification);

    struct Turn {
        std::optional<Notification> due;  // its turn came: show it now
        std::int64_t wait_ms = 0;         // while one waits: ask again after this long
    };
    // The service's waiting notification once its turn has come; with none
    // due and none waiting the watch is over.
    Turn next(std::string_view service);

private:
    struct Flow {
        // Shows are spaced as if each took an interval from here on (the
        // next free slot); a burst borrows up to kNotificationBurst - 1 of
        // them ahead.
        std::int64_t next_slot = 0;
        std::optional<Notification> waiting;
        bool watched = false;
    };
    // Takes a slot for a show now, when one is free.
    bool take_slot(Flow& flow, std::int64_t now);

    Clock now_ms_;
    std::mutex mutex_;
    std::map<std::string, Flow, std::less<>> flows_;
};

}  // namespace quilmera
