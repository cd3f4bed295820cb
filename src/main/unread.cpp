#include "main/unread.hpp"

#include <charconv>
#include <limits>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "common/white_space.hpp"
#include "main/app.hpp"
#include "main/events.hpp"
#include "main/log_commands.hpp"
#include "main/main_window.hpp"
#include "main/notifications.hpp"

namespace quilmera {

namespace {

constexpr std::string_view kNarrowNoBreakSpace = "\u202F";

std::optional<std::int64_t> parse_signed(std::string_view digits) {
    // from_chars takes a '-' but not a '+'.
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
        if (digits.starts_with('-')) return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return value;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

bool main_window_focused(Platform& platform) {
    auto state = platform.window_state(kMainWindow);
    return state && state->focused;
}

std::string active_view(App& app) {
    std::lock_guard lock(app.state().active_mutex);
    return app.state().active;
}

}  // namespace

std::int64_t title_unread_count(std::string_view title) {
    auto open = title.find('(');
    if (open == std::string_view::npos) return 0;
    auto close = title.find(')', open + 1);
    if (close == std::string_view::npos) return 0;
    std::string_view inside = trim_white_space(title.substr(open + 1, close - open - 1));
    std::string digits;
    for (std::size_t i = 0; i < inside.size();) {
        if (inside.substr(i).starts_with(kNarrowNoBreakSpace)) {
            i += kNarrowNoBreakSpace.size();
            continue;
        }
        if (inside[i] != ' ' && inside[i] != '.') digits += inside[i];
        ++i;
    }
    return parse_signed(digits).value_or(0);
}

void count_title_unread(App& app, const Service& service, std::string_view title) {
    auto& state = app.state();
    std::int64_t count = title_unread_count(title);
    std::int64_t old = 0;
    {
        std::lock_guard lock(state.title_unread_mutex);
        auto [it, inserted] = state.title_unread.try_emplace(service.id, count);
        if (!inserted) old = std::exchange(it->second, count);
    }
    if (count == old) return;
    (void)emit_badge(app, service.id, unread_count(app, service.id));
    update_dock_badge(app, service.id);

    Platform& platform = app.platform();
    if (!platform.window_exists(kMainWindow)) return;
    if (count <= old) return;
    if (main_window_focused(platform) && active_view(app) == service.id) return;
    {
        // A page that notifies by itself is not notified for twice.
        std::lock_guard lock(state.notifying_mutex);
        if (state.notifying.contains(service.id)) return;
    }
    std::string body = count == 1 ? "1 message non lu" : fmt::format("{} messages non lus", count);
    notify_for_service(app, service.id, Notification{service.name, body, std::nullopt});
    request_attention_if_unfocused(app);
}

std::int64_t unread_count(App& app, std::string_view id) {
    auto& state = app.state();
    std::int64_t from_title = 0;
    {
        std::lock_guard lock(state.title_unread_mutex);
        if (auto it = state.title_unread.find(std::string(id)); it != state.title_unread.end()) from_title = it->second;
    }
    std::int64_t from_notifications = 0;
    {
        std::lock_guard lock(state.notif_unread_mutex);
        if (auto it = state.notif_unread.find(std::string(id)); it != state.notif_unread.end())
            from_notifications = it->second;
    }
    return std::max({from_title, from_notifications, std::int64_t{0}});
}

void update_dock_badge(App& app, std::string_view from_page) {
    auto& state = app.state();
    std::set<std::string> ids;
    {
        std::lock_guard lock(state.title_unread_mutex);
        for (const auto& [id, count] : state.title_unread) ids.insert(id);
    }
    {
        std::lock_guard lock(state.notif_unread_mutex);
        for (const auto& [id, count] : state.notif_unread) ids.insert(id);
    }
    // Counts come from page titles: two huge ones must not wrap around.
    std::int64_t total = 0;
    for (const auto& id : ids) total = saturating_add(total, unread_count(app, id));
    log_app_line(app, from_page, fmt::format("pastille Dock : {}", total));
    Platform& platform = app.platform();
    if (!platform.window_exists(kMainWindow)) return;
    platform.set_badge(total > 0 ? std::optional<std::int64_t>(total) : std::nullopt);
}

void clear_unread(App& app, std::string_view id) {
    {
        std::lock_guard lock(app.state().notif_unread_mutex);
        if (app.state().notif_unread.erase(std::string(id)) == 0) return;
    }
    (void)emit_badge(app, id, unread_count(app, id));
    update_dock_badge(app);
}

void request_attention_if_unfocused(App& app) {
    Platform& platform = app.platform();
    if (!platform.window_exists(kMainWindow)) return;
    if (main_window_focused(platform)) return;
    (void)platform.request_window_attention(kMainWindow, AttentionKind::Informational);
}

}  // namespace quilmera
