#pragma once
// Reminders of follow-up items that fall due, and the follow-up badge.

#include <cstdint>
#include <string>
#include <string_view>

namespace quilmera {

class App;
struct Wa;

// The notification title of an item: "À répondre : {contact}", ...
std::string due_item_title(std::string_view type, std::string_view contact);

// Shows one notification (sound "Glass") per open item whose due time has
// come and that was not notified yet, marks it notified, then sends "badge"
// ["suivi", count], count being the items that need attention today: items
// to answer without a due date and every item due today or earlier.
void notify_due_items_at(App& app, Wa& wa, std::int64_t now);

}  // namespace quilmera
