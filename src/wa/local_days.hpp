#pragma once
// Local days exactly as SQLite's 'localtime' modifier computes them, so that
// a range of `ts` built here can stand in for a test on
// date(ts,'unixepoch','localtime') and still select the same rows.
//
// Assumes what every zone in use does: the local day never steps back as
// time goes on (clocks set back at midnight land on the same day).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wa/sqlite.hpp"

namespace quilmera {

// Times from `from` (included) to `to` (excluded), Unix seconds.
struct TimeRange {
    std::int64_t from = 0;
    std::int64_t to = 0;
};

// The span of Unix times SQLite can turn into a date.
inline constexpr std::int64_t kFirstDatedTs = -210866760000;  // 0000-01-01
inline constexpr std::int64_t kEndDatedTs = 253402300800;     // 10000-01-01

class LocalDays {
public:
    // Borrows the connection; the caller holds its lock.
    explicit LocalDays(sql::Db& db) : db_(db) {}

    // The local day of a time, "%Y-%m-%d"; none when SQLite has no date for it.
    std::optional<std::string> day_of(std::int64_t ts);

    // A range holding every time whose local day is `day`, with an hour to
    // spare on each side; none when `day` is not a "%Y-%m-%d" date.
    std::optional<TimeRange> covering(std::string_view day);

    // The first time of `day`, given a time `t` of that day: every time from
    // it to `t` falls on `day` and the second before it does not.
    std::int64_t first_second(std::string_view day, std::int64_t t);

private:
    // Local wall clock minus UTC at `ts`, in seconds.
    std::optional<std::int64_t> offset_at(std::int64_t ts);
    // The offsets in force from a day before `utc_midnight` to two days after.
    std::vector<std::int64_t> offsets_around(std::int64_t utc_midnight);

    sql::Db& db_;
};

}  // namespace quilmera
