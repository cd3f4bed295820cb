#pragma once
// The shell's managed record: one instance per process. Each field has its
// own mutex and no two are ever held together.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace quilmera {

struct AppState {
    std::mutex title_unread_mutex;
    std::map<std::string, std::int64_t> title_unread;  // unread counts read from page titles

    std::mutex notif_unread_mutex;
    std::map<std::string, std::int64_t> notif_unread;  // notifications since last viewed

    std::mutex notifying_mutex;
    std::set<std::string> notifying;  // services whose page has notified

    std::mutex active_mutex;
    std::string active;  // id of the active view

    std::atomic<bool> accessibility_asked{false};
};

}  // namespace quilmera
