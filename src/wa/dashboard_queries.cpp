#include "wa/dashboard_queries.hpp"

#include <functional>
#include <set>

#include "wa/local_days.hpp"

namespace quilmera {

namespace {

// The same grouping as the defining text, over a `ts` range (?2, ?3) that
// holds the whole day; the date test keeps exactly the day's rows. The
// defining text reads the groups in chat id order and its sort keeps that
// order among equal times; here it is said.
constexpr std::string_view kDayChatsInRangeSql =
    "SELECT m.chat_id, coalesce(nullif(c.nom,''), m.chat_id), coalesce(c.groupe,0), count(*), sum(m.moi=0), max(m.ts), sum(m.type IN ('ptt','audio'))\n"
    "             FROM messages m INDEXED BY messages_ts LEFT JOIN chats c ON c.id=m.chat_id\n"
    "             WHERE m.ts >= ?2 AND m.ts < ?3 AND date(m.ts,'unixepoch','localtime')=?1\n"
    "             GROUP BY m.chat_id ORDER BY max(m.ts) DESC, m.chat_id";

json collect_day_chats(sql::Stmt& stmt) {
    using sql::ColumnType;
    json chats = json::array();
    for (;;) {
        auto more = stmt.step();
        if (!more) return json::array();
        if (!*more) return chats;
        auto is = [&](int column, ColumnType type) { return stmt.column_type(column) == type; };
        if (!is(0, ColumnType::Text) || !is(1, ColumnType::Text))
            return json::array();
        for (int column = 2; column <= 6; ++column)
            if (!is(column, ColumnType::Integer)) return json::array();
        chats.push_back({{"id", stmt.column_text(0)},
                         {"nom", stmt.column_text(1)},
                         {"groupe", stmt.column_int(2) != 0},
                         {"messages", stmt.column_int(3)},
                         {"recu", stmt.column_int(4)},
                         {"dernier", stmt.column_int(5)},
                         {"vocaux", stmt.column_int(6)}});
    }
}

}  // namespace

std::vector<std::string> recent_days(sql::Db& db) {
    // From the newest message back: each step finds the latest time before
    // the day found last, through the `ts` index, and skips to that day's
    // first second.
    LocalDays local(db);
    std::set<std::string, std::greater<>> days;
    std::int64_t below = kEndDatedTs;  // SQLite has no date from here on
    while (days.size() < static_cast<std::size_t>(kDashboardDays)) {
        auto t = sql::query_int(db, "SELECT max(ts) FROM messages WHERE ts < ?1", below);
        if (!t || *t < kFirstDatedTs) break;
        auto day = local.day_of(*t);
        if (!day) {
            below = *t;
            continue;
        }
        days.insert(*day);
        below = std::min(*t, local.first_second(*day, *t));
    }
    return {days.begin(), days.end()};
}

std::vector<std::string> recent_days_by_scan(sql::Db& db) { return sql::read_text_column(db, kDaysByScanSql); }

json day_chats(sql::Db& db, const std::string& day) {
    auto range = LocalDays(db).covering(day);
    if (!range) return day_chats_by_scan(db, day);
    auto stmt = db.cached(kDayChatsInRangeSql);
    if (!stmt || !(*stmt)->bind_all(day, range->from, range->to)) return json::array();
    return collect_day_chats(**stmt);
}

json day_chats_by_scan(sql::Db& db, const std::string& day) {
    auto stmt = db.prepare(kDayChatsByScanSql);
    if (!stmt || !stmt->bind(1, day)) return json::array();
    return collect_day_chats(*stmt);
}

}  // namespace quilmera
