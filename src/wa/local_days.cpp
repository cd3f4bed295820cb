#include "wa/local_days.hpp"

#include <algorithm>
#include <sstream>
#include <vector>

#include <date/date.h>

namespace quilmera {

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kMargin = 3600;

// Midnight of the date counted as UTC: the local day D holds the times t
// with midnight <= t + offset(t) < midnight + one day.
std::optional<std::int64_t> utc_midnight(std::string_view day) {
    std::istringstream in{std::string(day)};
    date::sys_days parsed{};
    in >> date::parse("%Y-%m-%d", parsed);
    if (in.fail()) return std::nullopt;
    return static_cast<std::int64_t>(parsed.time_since_epoch().count()) * kDay;
}

}  // namespace

std::optional<std::string> LocalDays::day_of(std::int64_t ts) {
    auto stmt = db_.cached("SELECT date(?1,'unixepoch','localtime')");
    if (!stmt || !(*stmt)->bind(1, ts)) return std::nullopt;
    auto row = (*stmt)->step();
    if (!row || !*row || (*stmt)->column_type(0) != sql::ColumnType::Text) return std::nullopt;
    return (*stmt)->column_text(0);
}

std::optional<std::int64_t> LocalDays::offset_at(std::int64_t ts) {
    return sql::query_int(db_, "SELECT CAST(strftime('%s', ?1, 'unixepoch', 'localtime') AS INTEGER) - ?1", ts);
}

std::vector<std::int64_t> LocalDays::offsets_around(std::int64_t midnight) {
    // Every 12 hours: no zone changes its offset twice within that time, so
    // each offset in force in the window shows at one of the probes at least.
    std::vector<std::int64_t> offsets;
    for (std::int64_t probe = midnight - kDay; probe <= midnight + 2 * kDay; probe += kDay / 2)
        if (auto offset = offset_at(probe)) offsets.push_back(*offset);
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

std::optional<TimeRange> LocalDays::covering(std::string_view day) {
    auto midnight = utc_midnight(day);
    if (!midnight) return std::nullopt;
    auto offsets = offsets_around(*midnight);
    if (offsets.empty()) return std::nullopt;
    return TimeRange{*midnight - offsets.back() - kMargin, *midnight + kDay - offsets.front() + kMargin};
}

std::int64_t LocalDays::first_second(std::string_view day, std::int64_t t) {
    auto on_or_after = [&](std::int64_t ts) {
        auto d = day_of(ts);
        return d && *d >= day;
    };
    // The day starts when the wall clock reads midnight under one of the
    // offsets in force around it, or at a change of offset that skips
    // midnight, which is again midnight under the offset before it.
    if (auto midnight = utc_midnight(day)) {
        std::optional<std::int64_t> best;
        for (auto offset : offsets_around(*midnight)) {
            std::int64_t start = *midnight - offset;
            if (start > t || !on_or_after(start) || on_or_after(start - 1)) continue;
            if (!best || start < *best) best = start;
        }
        if (best) return *best;
    }
    // Otherwise search: the day starts less than three days before any of its times.
    std::int64_t before = t - 3 * kDay;  // not yet the day
    std::int64_t at = t;                 // the day
    while (at - before > 1) {
        std::int64_t mid = before + (at - before) / 2;
        (on_or_after(mid) ? at : before) = mid;
    }
    return at;
}

}  // namespace quilmera
