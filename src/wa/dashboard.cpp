/*
 * Builds the dashboard object for one day while holding the database lock. It gathers the recent
 * days, the day's report, the day's conversations (each given its summary from that report), the
 * follow-up items, and the counts, then the status fields from shared state. Each reader falls
 * back to an empty or zero value when it fails, so one bad part leaves the others filled.
 */
#include "wa/dashboard.hpp"

#include "wa/clock.hpp"
#include "wa/dashboard_queries.hpp"
#include "wa/day_arg.hpp"
#include "wa/store_error_text.hpp"

namespace quilmera {

namespace {

// Items closed within this many seconds before `now` are still listed, since the query keeps
// `fait_le > now - 43200`.
constexpr std::int64_t kRecentlyClosed = 43200;  // closed items stay listed 12 hours

// Open items come first, then closed ones. Within each group, dated items come before undated
// ones, ordered by date and then id. The `coalesce` calls make every text column read as text.
constexpr std::string_view kItemsSql =
    "SELECT id, type, coalesce(chat_id,''), coalesce(contact,''), coalesce(quoi,''), coalesce(echeance,''), coalesce(priorite,'normale'), cree, fait, coalesce(depuis,''), coalesce(message,'')\n"
    "             FROM suivis WHERE fait=0 OR fait_le > ?1 ORDER BY fait, CASE WHEN echeance IS NULL OR echeance='' THEN 1 ELSE 0 END, echeance, id";

struct DayReport {
    std::string resume;
    json conversations = json::array();
    std::int64_t maj = 0;
};

// With no row, or a `maj` that is not an integer, the report stays empty. A `conversations` text
// that is not a JSON array keeps an empty list but still fills the summary and the time.
DayReport read_day_report(sql::Db& db, const std::string& day) {
    DayReport report;
    auto stmt = db.cached("SELECT coalesce(resume,''), coalesce(conversations,'[]'), coalesce(maj,0) FROM rapports WHERE jour=?1");
    if (!stmt || !(*stmt)->bind(1, day)) return report;
    auto row = (*stmt)->step();
    if (!row || !*row || (*stmt)->column_type(2) != sql::ColumnType::Integer) return report;
    report.resume = (*stmt)->column_text(0);
    report.maj = (*stmt)->column_int(2);
    auto list = json::parse((*stmt)->column_text(1), nullptr, /*allow_exceptions=*/false);
    if (list.is_array()) report.conversations = std::move(list);
    return report;
}

// The first summary in the list written for the chat, else "".
std::string conversation_summary(const json& conversations, const std::string& chat_id) {
    // Entries that are not objects, or whose `chat_id` is not this chat's string, are skipped. The
    // first match ends the search even when it has no string `resume`, which then gives "".
    for (const auto& element : conversations) {
        if (!element.is_object()) continue;
        auto id = element.find("chat_id");
        if (id == element.end() || !id->is_string() || id->get_ref<const std::string&>() != chat_id) continue;
        auto resume = element.find("resume");
        return resume != element.end() && resume->is_string() ? resume->get<std::string>() : std::string();
    }
    return {};
}

json read_items(sql::Db& db, std::int64_t closed_after) {
    using sql::ColumnType;
    auto stmt = db.cached(kItemsSql);
    if (!stmt || !(*stmt)->bind(1, closed_after)) return json::array();
    json items = json::array();
    for (;;) {
        auto more = (*stmt)->step();
        // A failed step discards the rows already read: the list is all or nothing.
        if (!more) return json::array();
        if (!*more) return items;
        auto& s = **stmt;
        // A single row with a column of an unexpected type also empties the whole list.
        for (int column : {0, 7, 8})
            if (s.column_type(column) != ColumnType::Integer) return json::array();
        for (int column : {1, 2, 3, 4, 5, 6, 9, 10})
            if (s.column_type(column) != ColumnType::Text) return json::array();
        items.push_back({{"id", s.column_int(0)},
                         {"type", s.column_text(1)},
                         {"chat_id", s.column_text(2)},
                         {"contact", s.column_text(3)},
                         {"quoi", s.column_text(4)},
                         {"echeance", s.column_text(5)},
                         {"priorite", s.column_text(6)},
                         {"cree", s.column_int(7)},
                         {"fait", s.column_int(8) != 0},
                         {"depuis", s.column_text(9)},
                         {"message", s.column_text(10)}});
    }
}

}  // namespace

// The counts walk their index (every message for the total): an answer is
// reused while nothing has changed in the database since it was counted.
std::int64_t count_query(sql::Db& db, std::string_view sql) { return db.query_int_kept(sql).value_or(0); }

json build_dashboard(Wa& wa, const std::optional<std::string>& day_arg, std::int64_t now) {
    std::string today = day_of_ts(now);
    // An argument such as "2024-02-30" fails `is_day_text`, so the local day of `now` is shown
    // instead.
    std::string day = day_arg && is_day_text(*day_arg) ? *day_arg : today;

    json dashboard = {{"day", day}, {"today", today}};
    auto db = wa.db.lock();
    dashboard["days"] = recent_days(*db);

    auto report = read_day_report(*db, day);
    dashboard["resume"] = report.resume;
    dashboard["maj"] = report.maj;
    json chats = day_chats(*db, day);
    // A chat that the report's list does not mention gets "".
    for (auto& chat : chats)
        chat["resume"] = conversation_summary(report.conversations, chat["id"].get<std::string>());
    dashboard["chats"] = std::move(chats);

    // With `now` = 1,000,000, closed items are kept only when `fait_le` is after 956,800.
    dashboard["items"] = read_items(*db, now - kRecentlyClosed);

    // Database first, then the status line and the progress object: the
    // store's lock order.
    dashboard["stats"] = {
        {"total", count_query(*db, "SELECT count(*) FROM messages")},
        {"a_analyser", count_query(*db, "SELECT count(*) FROM messages WHERE analyse=0")},
        {"vocaux_en_cours", count_query(*db, "SELECT count(*) FROM messages WHERE audio_etat='file'")},
        {"analyse_en_cours", wa.running.load()},
        {"derniere_analyse", wa.last_analysis.load()},
        {"derniere_synchro", wa.last_sync.load()},
        {"statut", *wa.status_text.lock()},
    };
    {
        // This scope releases the unsaved-messages lock before the progress lock is taken.
        auto unsaved = wa.unsaved.lock();
        dashboard["stats"]["non_enregistres"] = unsaved->messages.size();
        dashboard["stats"]["erreur_enregistrement"] = store_error_for_user(unsaved->error);
    }
    dashboard["progress"] = *wa.progress.lock();
    return dashboard;
}

}  // namespace quilmera
