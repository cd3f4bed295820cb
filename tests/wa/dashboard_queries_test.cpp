// The index walks of the dashboard against the defining full-scan queries,
// on randomised stores that cross changes of the clock: days that lose or
// gain an hour, midnights that do not exist, a 30-minute shift and a day
// that a whole country skipped.

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "followup_fixture.hpp"
#include "wa/dashboard_queries.hpp"

namespace quilmera {
namespace {

using test::local_ts;
using test::ScopedZone;
using test::exec_sql;

struct ZoneCase {
    const char* zone;
    std::vector<date::year_month_day> changes;  // days around which the clock changes
};

class DashboardQueries : public test::StoreFixture {
protected:
    // Messages of random chats, kinds and senders at the given times.
    void insert_messages(Wa& wa, const std::vector<std::int64_t>& times) {
        static const char* kTypes[] = {"chat", "ptt", "audio", "image", "chat"};
        auto db = wa.db.lock();
        auto transaction = sql::Transaction::begin(*db);
        auto stmt = db->prepare("INSERT INTO messages(id, chat_id, ts, moi, type) VALUES(?1, ?2, ?3, ?4, ?5)");
        ASSERT_TRUE(transaction && stmt);
        for (auto ts : times) {
            stmt->reset();
            ASSERT_TRUE(stmt->bind_all(fmt::format("m{}", next_id_++), fmt::format("chat{}@c.us", rng_() % 12), ts,
                                       static_cast<int>(rng_() % 2), kTypes[rng_() % 5]));
            ASSERT_TRUE(stmt->run());
        }
        ASSERT_TRUE(transaction->commit());
    }

    std::mt19937 rng_{20240331};
    int next_id_ = 0;
};

TEST_F(DashboardQueries, IndexWalksGiveTheRowsOfTheFullScans) {
    const ZoneCase cases[] = {
        {"Europe/Paris", {date::year(2024) / 3 / 31, date::year(2024) / 10 / 27}},
        // Clocks change at midnight: 24:00 back to 23:00, and 00:00 straight to 01:00.
        {"America/Santiago", {date::year(2024) / 4 / 7, date::year(2024) / 9 / 8}},
        {"Australia/Lord_Howe", {date::year(2024) / 4 / 7, date::year(2024) / 10 / 6}},
        // 30 December 2011 never happened there.
        {"Pacific/Apia", {date::year(2011) / 9 / 24, date::year(2011) / 12 / 30}},
        {"UTC", {date::year(2024) / 6 / 1}},
    };
    Wa& wa = start();
    exec_sql(wa, "INSERT INTO chats(id, nom, groupe) VALUES('chat1@c.us', 'Atelier', 1), ('chat2@c.us', NULL, 0)");

    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        ScopedZone zone(c.zone);
        exec_sql(wa, "DELETE FROM messages");

        // Around each change: every quarter hour (all midnights and changes
        // fall on one) give or take a second, some of them, plus ties: the
        // same time in several chats.
        std::vector<std::int64_t> times;
        std::set<std::string> window_days;
        for (auto day : c.changes) {
            std::int64_t from = std::int64_t{date::sys_days(day).time_since_epoch().count()} * 86400 - 3 * 86400;
            for (std::int64_t t = from; t < from + 6 * 86400; t += 900)
                for (std::int64_t delta : {-1, 0, 1})
                    if (rng_() % 4 == 0) times.push_back(t + delta);
            for (int tie = 0; tie < 4; ++tie) times.push_back(from + 2 * 86400 + 43200);
            for (std::int64_t t = from; t < from + 6 * 86400; t += 3600) window_days.insert(day_of_ts(t));
        }
        insert_messages(wa, times);

        auto db = wa.db.lock();
        EXPECT_EQ(recent_days(*db), recent_days_by_scan(*db)) << "fewer than 90 days";
        window_days.insert("2011-12-30");  // a day without a single second in Apia
        window_days.insert("1999-01-01");
        for (const auto& day : window_days) {
            SCOPED_TRACE(day);
            EXPECT_EQ(day_chats(*db, day), day_chats_by_scan(*db, day));
        }
        ASSERT_FALSE(day_chats(*db, *window_days.rbegin()).empty());
    }

    // More than 90 days: a sparse history before the last changes.
    ScopedZone zone("Europe/Paris");
    std::vector<std::int64_t> sparse;
    for (int i = 0; i < 300; ++i) sparse.push_back(local_ts(2022, 1, 1) + static_cast<std::int64_t>(rng_() % (700 * 86400)));
    insert_messages(wa, sparse);
    auto db = wa.db.lock();
    auto days = recent_days(*db);
    EXPECT_EQ(days.size(), 90u);
    EXPECT_EQ(days, recent_days_by_scan(*db));
    for (const auto& day : days) EXPECT_EQ(day_chats(*db, day), day_chats_by_scan(*db, day)) << day;
}

TEST_F(DashboardQueries, DayListFindsDaysByTheirEdgesAndSkipsTimesSqliteCannotDate) {
    ScopedZone zone("Europe/Paris");
    Wa& wa = start();
    // Each day has one message only, at its first or last second; the
    // clock goes forward on 31 March. Far times have no date.
    insert_messages(wa, {local_ts(2024, 3, 31, 0), local_ts(2024, 3, 30, 23, 59, 59), local_ts(2024, 3, 29, 0),
                         local_ts(2024, 3, 28, 23, 59, 59), 300000000000, -300000000000});
    auto db = wa.db.lock();
    EXPECT_EQ(recent_days(*db), (std::vector<std::string>{"2024-03-31", "2024-03-30", "2024-03-29", "2024-03-28"}));
    EXPECT_EQ(recent_days(*db), recent_days_by_scan(*db));
}

}  // namespace
}  // namespace quilmera
