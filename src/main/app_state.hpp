#pragma once
// The shell's managed record: one instance per process. Each field has its
// own mutex and no two are ever held together.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/web_log.hpp"
#include "main/notification_pace.hpp"
#include "main/page_log_budget.hpp"
#include "main/service.hpp"
#include "main/settings.hpp"

namespace quilmera {

struct AppState {
    std::mutex title_unread_mutex;
    std::map<std::string, std::int64_t> title_unread;  // unread counts read from page titles

    std::mutex notif_unread_mutex;
    std::map<std::string, std::int64_t> notif_unread;  // notifications since last viewed

    std::mutex notifying_mutex;
    std::set<std::string> notifying;  // services whose page has notified

    std::mutex settings_mutex;
    Settings settings;

    std::mutex services_mutex;
    std::vector<Service> services;  // sidebar and menu order
    // Held by a save of services.json from its copy of the list to the end of
    // its write (for a service added or removed, until the list has the
    // change), so that saves from two threads never interleave and the last
    // one writes the newest list. Taken before `services_mutex`, never after.
    std::mutex services_file_mutex;

    std::mutex active_mutex;
    std::string active;  // id of the active view

    std::atomic<bool> accessibility_asked{false};

    // What a service page's activity makes the application do, bounded per
    // service: the notifications it puts on the desktop, and the lines the
    // shell writes about it under "app" (within a budget like the page's own
    // log lines). Each locks on its own.
    NotificationPace notification_pace;
    std::shared_ptr<PageLogBudget> app_lines = std::make_shared<PageLogBudget>(
        [](std::string_view, std::string_view message) { web_log("app", message); }, wall_clock_ms);
};

}  // namespace quilmera
