// Local time under a zone with daylight saving time: days, French dates and
// due dates, including the hour that occurs twice and the one that does not
// exist.

#include <gtest/gtest.h>

#include <regex>

#include "support/temp_dir.hpp"
#include "wa/clock.hpp"

namespace quilmera {
namespace {

using namespace date::literals;
using test::ScopedEnv;

TEST(Clock, ParseEcheanceFollowsLocalTimeRules) {
    ScopedEnv tz("TZ", "Europe/Paris");
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        // Date only: 09:00 local (UTC+2 in summer, UTC+1 in winter).
        {"2025-06-03", 1748934000},
        {"  2025-06-03 (x)  ", 1748934000},
        {"2025-01-15", 1736928000},
        // Date and time; a blank may stand for the T; seconds and the rest ignored.
        {"2025-06-03 14:30", 1748953800},
        {"2025-06-03T14:30:59", 1748953800},
        {"2025-06-03T14:30Z+whatever", 1748953800},
        // The clock goes back at 03:00 on 26 October: 02:30 happens twice, the earlier counts.
        {"2025-10-26T02:30", 1761438600},
        {"2025-10-26T03:30", 1761445800},
        // It goes forward at 02:00 on 30 March: 02:30 does not exist.
        {"2025-03-30T02:30", std::nullopt},
        {"2025-03-30T03:00", 1743296400},
        // Past 2038 (days counted in 32 bits overflow once turned into seconds).
        {"2040-06-03", 2222319600},
        // Invalid texts.
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"2025-6-3", std::nullopt},
        {"demain", std::nullopt},
        {"2025-02-30", std::nullopt},
        {"2025-06-03 après-midi", std::nullopt},
        {"2025-06-03T25:00", std::nullopt},
        {"2025-06-0é", std::nullopt},        // the cut at 10 bytes falls inside é
        {"2025-06-03T14:3é", std::nullopt},  // the cut at 16 bytes falls inside é
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_echeance(c.text), c.expected);
    }
}

TEST(Clock, DaysAndTimesFollowTheZoneOfTheMoment) {
    // 2025-06-02 22:30 UTC is already 3 June in Paris, still 2 June in New York.
    const std::int64_t t = 1748903400;
    {
        ScopedEnv tz("TZ", "Europe/Paris");
        EXPECT_EQ(day_of_ts(t), "2025-06-03");
        EXPECT_EQ(local_time_of(t)->hour, 0);
    }
    {
        ScopedEnv tz("TZ", "America/New_York");
        EXPECT_EQ(day_of_ts(t), "2025-06-02");
        EXPECT_EQ(parse_echeance("2025-06-03"), 1748955600);  // 09:00 EDT
    }
    ScopedEnv tz("TZ", "UTC");
    EXPECT_EQ(day_of_ts(t), "2025-06-02");
    EXPECT_EQ(day_of_ts(std::numeric_limits<std::int64_t>::max()), "");
}

TEST(Clock, TheZonesOffsetsOverASpan) {
    ScopedEnv tz("TZ", "Europe/Paris");
    const std::int64_t new_year_2024 = 1704067200;
    using Change = LocalZone::OffsetChange;
    // Summer time from 31 March 01:00 UTC to 27 October 01:00 UTC.
    EXPECT_EQ(LocalZone().offsets_between(new_year_2024, new_year_2024 + 366 * 86400),
              (std::vector<Change>{{new_year_2024, 3600}, {1711846800, 7200}, {1729990800, 3600}}));
    EXPECT_EQ(LocalZone().offsets_between(1711846800, 1711846800), (std::vector<Change>{{1711846800, 7200}}));
    ScopedEnv utc("TZ", "UTC");
    EXPECT_EQ(LocalZone().offsets_between(0, 4102444800), (std::vector<Change>{{0, 0}}));
}

TEST(Clock, FrenchDates) {
    EXPECT_EQ(french_long_date(2025_y / 6 / 3), "mardi 3 juin 2025");
    EXPECT_EQ(french_long_date(2024_y / 12 / 1), "dimanche 1 décembre 2024");
    EXPECT_EQ(french_long_date(2026_y / 2 / 16), "lundi 16 février 2026");
    EXPECT_EQ(french_long_date(2025_y / 8 / 15), "vendredi 15 août 2025");

    ScopedEnv tz("TZ", "Europe/Paris");
    std::regex shape(R"((lundi|mardi|mercredi|jeudi|vendredi|samedi|dimanche) \d{1,2} \S+ \d{4}, \d{2}:\d{2})");
    auto text = now_french();
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
    auto local = local_time_of(now_unix());
    EXPECT_EQ(text.substr(0, text.find(',')), french_long_date(local->day));
}

}  // namespace
}  // namespace quilmera
