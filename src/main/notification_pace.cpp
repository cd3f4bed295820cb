/*
 * Paces desktop notifications per service with a schedule of slots: each show moves the service's
 * next free slot one interval later, and a burst may borrow slots up to kBorrowMs ahead of now.
 * offer shows a notification at once when none waits and a slot is free; otherwise it keeps only
 * the latest. next, called by the watcher, releases the waiting notification when a slot comes
 * free. One mutex guards all flows.
 */
#include "main/notification_pace.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace quilmera {

namespace {

// A burst of 3 at 1000 ms gives 2000 ms of borrowing.
constexpr std::int64_t kBorrowMs = (kNotificationBurst - 1) * kNotificationIntervalMs;

}  // namespace

std::int64_t steady_ms() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

NotificationPace::NotificationPace(Clock now_ms) : now_ms_(std::move(now_ms)) {}

bool NotificationPace::take_slot(Flow& flow, std::int64_t now) {
    std::int64_t slot = std::max(flow.next_slot, now);
    // From next_slot 0 at now 0, slots 0, 1000 and 2000 are taken; a fourth would start at 3000,
    // more than 2000 ahead, so it is refused.
    if (slot - now > kBorrowMs) return false;
    flow.next_slot = slot + kNotificationIntervalMs;
    return true;
}

NotificationPace::Offered NotificationPace::offer(std::string_view service, Notification notification) {
    std::lock_guard lock(mutex_);
    auto it = flows_.find(service);
    if (it == flows_.end()) it = flows_.emplace(std::string(service), Flow{}).first;
    Flow& flow = it->second;
    // One that waits goes first: a newer one takes its place rather than
    // passing it.
    if (!flow.waiting && take_slot(flow, now_ms_())) return {std::move(notification), false};
    flow.waiting = std::move(notification);
    bool first = !flow.watched;
    flow.watched = true;
    return {std::nullopt, first};
}

NotificationPace::Turn NotificationPace::next(std::string_view service) {
    std::lock_guard lock(mutex_);
    auto it = flows_.find(service);
    if (it == flows_.end()) return {};
    Flow& flow = it->second;
    std::int64_t now = now_ms_();
    // The wait lasts until the slot is within the borrow: next_slot 3000 at now 0 gives 3000 −
    // 2000 − 0 = 1000 ms.
    if (flow.waiting && !take_slot(flow, now)) return {std::nullopt, flow.next_slot - kBorrowMs - now};
    // Clearing watched lets the next notification that has to wait start a new watcher.
    flow.watched = false;
    return {std::exchange(flow.waiting, std::nullopt), 0};
}

}  // namespace quilmera
