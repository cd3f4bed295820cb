#pragma once
// Clock and calendar of the store. Times are Unix seconds (UTC); "local"
// means the system time zone as the TZ variable or the system sets it, read
// afresh at each call so a change of zone takes effect at once.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <date/date.h>

typedef struct _GTimeZone GTimeZone;

namespace quilmera {

// The current time in Unix seconds.
std::int64_t now_unix();

// A moment as the local wall clock shows it.
struct LocalTime {
    date::year_month_day day;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// None when the time cannot be represented.
std::optional<LocalTime> local_time_of(std::int64_t unix_seconds);

// The local zone as it is when made: converts many times in a row (an
// export) without looking the system's zone up again for each.
class LocalZone {
public:
    LocalZone();

    // As `local_time_of`, in this zone.
    std::optional<LocalTime> time_of(std::int64_t unix_seconds) const;
    // Local wall clock minus UTC at that instant, in seconds.
    std::int64_t offset_at(std::int64_t unix_seconds) const;
    // The zone's name as the system gives it ("Europe/Paris", "UTC").
    std::string identifier() const;

    // The offsets in force from `from` to `to`: the offset at `from`, then
    // each change after it up to `to` with its instant. Two zones that give
    // the same list show every time of that span alike.
    struct OffsetChange {
        std::int64_t at = 0;      // Unix seconds
        std::int64_t offset = 0;  // seconds east of UTC
        bool operator==(const OffsetChange&) const = default;
    };
    std::vector<OffsetChange> offsets_between(std::int64_t from, std::int64_t to) const;

private:
    struct Unref {
        void operator()(GTimeZone* tz) const;
    };
    std::unique_ptr<GTimeZone, Unref> tz_;
};

// The local calendar day of a time, "%Y-%m-%d"; "" when it cannot be represented.
std::string day_of_ts(std::int64_t unix_seconds);

// "mardi 3 juin 2025".
std::string french_long_date(const date::year_month_day& day);

// Today in full and the local time: "mardi 3 juin 2025, 09:05".
std::string now_french();

// The Unix time of a local wall-clock time. A time that occurs twice (clock
// set back) gives the earlier instant; one that does not exist (clock set
// forward) or an invalid date gives none.
std::optional<std::int64_t> local_to_unix(const date::year_month_day& day, int hour, int minute);

// A due date, "%Y-%m-%d" (09:00 local) or "%Y-%m-%dT%H:%M" (a blank may
// stand for the T; anything after the first 16 bytes, or after the first 10
// bytes of a shorter text, is ignored), as a Unix time; none when invalid.
std::optional<std::int64_t> parse_echeance(std::string_view text);

}  // namespace quilmera
