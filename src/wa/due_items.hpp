#pragma once
// Reminders of follow-up items that fall due, and the follow-up badge.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quilmera {

class App;
struct Wa;

// The notification title of an item: "À répondre : {contact}", ...
std::string due_item_title(std::string_view type, std::string_view contact);

// Hands the desktop one notification (sound "Glass") per open item whose due
// time has come and that was not notified yet, then sends "badge" ["suivi",
// count], count being the items that need attention today: items to answer
// without a due date and every item due today or earlier. An item is marked
// notified once the desktop has taken its notification; one it did not take
// stays to notify, and the next run tries it again. A mark the store refuses
// waits in memory and each run first writes the marks that wait: the item
// does not show again while the application runs, and a restart before the
// store takes its mark shows it again. The desktop's refusals, and marks
// that begin to wait, are logged.
void notify_due_items_at(App& app, const std::shared_ptr<Wa>& wa, std::int64_t now);

}  // namespace quilmera
