#pragma once
// Unread counts of the web services: the number a page shows in its title
// and the notifications it raised since the user last looked at it. The
// larger of the two is the service's badge; their sum over every service is
// the application's badge.

#include <cstdint>
#include <string>
#include <string_view>

#include "main/service.hpp"

namespace quilmera {

class App;

// The number in the first pair of parentheses of a title, read with its
// thousands separators (space, U+202F, '.') removed: "(1 234) Boîte" gives
// 1234. 0 when there is none or it does not read as a 64-bit integer.
std::int64_t title_unread_count(std::string_view title);

// A new title of a web service not in browser mode: stores its count and,
// when it changed, updates the badges and, when it rose while the user is
// not looking at the service, posts a notification.
void count_title_unread(App& app, const Service& service, std::string_view title);

// The larger of the title count and the notification count (missing counts
// as 0).
std::int64_t unread_count(App& app, std::string_view id);

// The sum of every service's unread count, logged and shown as the
// application's badge (none at 0). `from_page`: the web view whose page
// changed a count, whose share of the log budget the line goes within
// (log_app_line).
void update_dock_badge(App& app, std::string_view from_page = {});

// The user looks at the service: its notification count goes.
void clear_unread(App& app, std::string_view id);

// Asks for the user's attention when window "main" does not have the focus.
void request_attention_if_unfocused(App& app);

}  // namespace quilmera
