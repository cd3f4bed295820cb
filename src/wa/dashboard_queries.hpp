#pragma once
// The two dashboard reads that depend on local days: the list of days that
// have messages, and the conversations of one day.
//
// Their defining texts test every message's local date, which costs a scan
// of the whole table under the database lock. The reads used instead walk
// the `ts` index and give the same rows; the defining texts stay here as
// their reference (a test compares the two on a store that crosses changes
// of the clock, and the benchmark times both).

#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "wa/sqlite.hpp"

namespace quilmera {

inline constexpr int kDashboardDays = 90;

inline constexpr std::string_view kDaysByScanSql =
    "SELECT DISTINCT date(ts,'unixepoch','localtime') d FROM messages ORDER BY d DESC LIMIT 90";

inline constexpr std::string_view kDayChatsByScanSql =
    "SELECT m.chat_id, coalesce(nullif(c.nom,''), m.chat_id), coalesce(c.groupe,0), count(*), sum(m.moi=0), max(m.ts), sum(m.type IN ('ptt','audio'))\n"
    "             FROM messages m LEFT JOIN chats c ON c.id=m.chat_id WHERE date(m.ts,'unixepoch','localtime')=?1\n"
    "             GROUP BY m.chat_id ORDER BY max(m.ts) DESC";

// The 90 most recent local days that have messages, newest first; a failed
// read ends the list.
std::vector<std::string> recent_days(sql::Db& db);
std::vector<std::string> recent_days_by_scan(sql::Db& db);

// The conversations with messages on `day`, latest activity first: objects
// with dernier, groupe, id, messages, nom, recu and vocaux (no resume). Any
// error, in the query or in one row, gives an empty array.
json day_chats(sql::Db& db, const std::string& day);
json day_chats_by_scan(sql::Db& db, const std::string& day);

}  // namespace quilmera
