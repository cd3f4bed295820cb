#pragma once
// What the follow-up tests share: a local zone that SQLite sees too, local
// wall-clock times, rows written straight into suivi.db, and the platform
// records of one kind.

#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "store_fixture.hpp"
#include "support/records.hpp"
#include "wa/clock.hpp"
#include "wa/sqlite.hpp"

namespace quilmera::test {

// Sets TZ for GLib and for the C library (SQLite's 'localtime' reads the
// latter, which only looks at TZ again on tzset), and puts both back.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedZone() {
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    std::optional<std::string> old_;
};

// A local wall-clock time in the current zone, as Unix seconds.
inline std::int64_t local_ts(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0) {
    auto ts = local_to_unix(date::year_month_day(date::year(year), date::month(month), date::day(day)), hour, minute);
    if (!ts) throw std::runtime_error("no such local time");
    return *ts + second;
}

inline void exec_sql(Wa& wa, const std::string& sql) {
    auto result = wa.db.lock()->exec(sql);
    if (!result) throw std::runtime_error(result.error());
}

// The integer a one-row query answers (-1 when none).
inline std::int64_t count_rows(Wa& wa, const std::string& sql) {
    auto db = wa.db.lock();
    return sql::query_int(*db, sql).value_or(-1);
}


}  // namespace quilmera::test
