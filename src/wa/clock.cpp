/*
 * Converts between Unix seconds and the local wall clock through GLib's time zones, and writes and
 * reads French and ISO dates. LocalZone owns one GLib zone reference, freed by its Unref deleter.
 * local_time_of, day_of_ts and now_french build a fresh zone at each call, so a change of TZ shows
 * at the next call. local_to_unix undoes the zone offset by trying the offsets found around the
 * wall time. parse_echeance turns a due date's text into a wall time, then passes it through
 * local_to_unix.
 */
#include "wa/clock.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <sstream>

#include <fmt/format.h>

#include "common/blanks.hpp"

namespace quilmera {

namespace {

// Lets unique_ptr free a GDateTime by dropping its reference.
struct DateTimeDeleter {
    void operator()(GDateTime* dt) const { g_date_time_unref(dt); }
};
using DateTimePtr = std::unique_ptr<GDateTime, DateTimeDeleter>;

// Monday first, to match the index french_long_date computes.
constexpr std::array<std::string_view, 7> kWeekdays = {"lundi",    "mardi",  "mercredi", "jeudi",
                                                       "vendredi", "samedi", "dimanche"};
constexpr std::array<std::string_view, 12> kMonths = {"janvier", "février", "mars",      "avril",
                                                      "mai",     "juin",    "juillet",   "août",
                                                      "septembre", "octobre", "novembre", "décembre"};

// A UTF-8 continuation byte (10xxxxxx): cutting the text just before one would split a character.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::int64_t now_unix() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// GLib re-reads TZ whenever it differs from the zone it cached.
LocalZone::LocalZone() : tz_(g_time_zone_new_local()) {}

void LocalZone::Unref::operator()(GTimeZone* tz) const { g_time_zone_unref(tz); }

std::int64_t LocalZone::offset_at(std::int64_t unix_seconds) const {
    // G_TIME_TYPE_UNIVERSAL reads the time as UTC, so each instant falls in one interval, even at
    // a transition.
    int interval = g_time_zone_find_interval(tz_.get(), G_TIME_TYPE_UNIVERSAL, unix_seconds);
    return g_time_zone_get_offset(tz_.get(), interval);
}

std::vector<LocalZone::OffsetChange> LocalZone::offsets_between(std::int64_t from, std::int64_t to) const {
    // The zone's intervals are numbered in time order: each change is found
    // by halving the span until the next interval starts.
    auto interval_at = [this](std::int64_t t) { return g_time_zone_find_interval(tz_.get(), G_TIME_TYPE_UNIVERSAL, t); };
    std::vector<OffsetChange> changes;
    int interval = interval_at(from);
    changes.push_back({from, g_time_zone_get_offset(tz_.get(), interval)});
    // The loop ends once `to` lies in the current interval. The inner search keeps `same` inside
    // the current interval and `next` outside it, until they are one second apart. For example,
    // with from=0, to=100 and a change at 37, it ends with same=36 and next=37.
    for (std::int64_t start = from; start < to && interval_at(to) != interval;) {
        std::int64_t same = start, next = to;
        while (next - same > 1) {
            std::int64_t middle = same + (next - same) / 2;
            (interval_at(middle) == interval ? same : next) = middle;
        }
        interval = interval_at(next);
        std::int64_t offset = g_time_zone_get_offset(tz_.get(), interval);
        // Intervals that differ only by name or daylight flag show the same times.
        if (offset != changes.back().offset) changes.push_back({next, offset});
        start = next;
    }
    return changes;
}

std::string LocalZone::identifier() const {
    const char* name = g_time_zone_get_identifier(tz_.get());
    return name ? name : "";
}

std::optional<LocalTime> LocalZone::time_of(std::int64_t unix_seconds) const {
    // None for instants outside the range GDateTime can hold.
    DateTimePtr utc(g_date_time_new_from_unix_utc(unix_seconds));
    if (!utc) return std::nullopt;
    DateTimePtr local(g_date_time_to_timezone(utc.get(), tz_.get()));
    if (!local) return std::nullopt;
    LocalTime out;
    out.day = date::year_month_day(date::year(g_date_time_get_year(local.get())),
                                   date::month(static_cast<unsigned>(g_date_time_get_month(local.get()))),
                                   date::day(static_cast<unsigned>(g_date_time_get_day_of_month(local.get()))));
    out.hour = g_date_time_get_hour(local.get());
    out.minute = g_date_time_get_minute(local.get());
    out.second = g_date_time_get_second(local.get());
    return out;
}

std::optional<LocalTime> local_time_of(std::int64_t unix_seconds) { return LocalZone().time_of(unix_seconds); }

std::string day_of_ts(std::int64_t unix_seconds) {
    auto local = local_time_of(unix_seconds);
    if (!local) return {};
    return date::format("%Y-%m-%d", local->day);
}

std::string french_long_date(const date::year_month_day& day) {
    date::weekday weekday{date::sys_days(day)};
    // c_encoding counts Sunday as 0, and adding 6 mod 7 makes Monday 0: Sunday (0) becomes 6 and
    // Tuesday (2) becomes 1.
    unsigned monday_first = (weekday.c_encoding() + 6) % 7;
    return fmt::format("{} {} {} {}", kWeekdays[monday_first], static_cast<unsigned>(day.day()),
                       kMonths[static_cast<unsigned>(day.month()) - 1], static_cast<int>(day.year()));
}

std::string now_french() {
    auto local = local_time_of(now_unix());
    if (!local) return {};
    return fmt::format("{}, {:02}:{:02}", french_long_date(local->day), local->hour, local->minute);
}

std::optional<std::int64_t> local_to_unix(const date::year_month_day& day, int hour, int minute) {
    if (!day.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
    // The wall-clock time counted as if it were UTC; the instant is this
    // minus the offset in force at that instant. Near a transition the two
    // offsets around it are the candidates: keep those that map back.
    std::int64_t wall = std::int64_t{date::sys_days(day).time_since_epoch().count()} * 86400 + hour * 3600 + minute * 60;
    LocalZone zone;
    std::optional<std::int64_t> earliest;
    // Probes two days before and after pick up the offsets on both sides of any nearby transition.
    // A repeated hour yields two candidates, and the earliest is kept.
    for (std::int64_t probe : {wall - 86400 * 2, wall, wall + 86400 * 2}) {
        std::int64_t candidate = wall - zone.offset_at(probe);
        // A candidate stands only if the offset in force at it maps back to the wall time. In a
        // one-hour forward gap, the earlier offset gives a candidate past the change and the later
        // offset one before it, so both fail and the result is none.
        if (zone.offset_at(candidate) != wall - candidate) continue;
        if (!earliest || candidate < *earliest) earliest = candidate;
    }
    return earliest;
}

std::optional<std::int64_t> parse_echeance(std::string_view text) {
    text = trim_blanks(text);

    // Only the first 16 bytes (date and time) or the first 10 (date) are read; a text under 10
    // bytes is refused.
    std::size_t cut = text.size() >= 16 ? 16 : text.size() >= 10 ? 10 : 0;
    if (cut == 0) return std::nullopt;
    // Refused when the cut would fall inside a multibyte character.
    if (cut < text.size() && is_continuation(static_cast<unsigned char>(text[cut]))) return std::nullopt;
    std::string head(text.substr(0, cut));

    std::istringstream in(head);
    date::local_time<std::chrono::minutes> wall;
    if (cut == 16) {
        // A blank is accepted in place of the T by rewriting it; str() loads the rewritten text
        // into the stream.
        std::replace(head.begin(), head.end(), ' ', 'T');
        in.str(head);
        in >> date::parse("%Y-%m-%dT%H:%M", wall);
    } else {
        date::local_days days;
        in >> date::parse("%Y-%m-%d", days);
        // A date alone means 09:00 local.
        wall = days + std::chrono::hours(9);
    }
    // The whole head must be consumed: "2025-06-3x" parses the day as 3, leaves "x", and gives
    // none.
    if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;

    // Splits the wall time into its day and its hours and minutes for local_to_unix, which checks
    // their ranges.
    auto days = date::floor<date::days>(wall);
    auto in_day = date::make_time(wall - days);
    return local_to_unix(date::year_month_day(days), static_cast<int>(in_day.hours().count()),
                         static_cast<int>(in_day.minutes().count()));
}

}  // namespace quilmera
