#include "wa/capture_passes.hpp"

#include "wa/store_access.hpp"

namespace quilmera {

namespace {

// The start of the last pass that read every chat it listed (Unix seconds).
constexpr std::string_view kReadPointKey = "derniere_synchro_complete";
// The chats whose history read stopped on a failure (a JSON array of ids).
constexpr std::string_view kUnfinishedKey = "historiques_a_reprendre";

}  // namespace

std::int64_t pass_read_point(sql::Db& db, std::int64_t now) {
    auto newest = sql::query_int(db, "SELECT ts FROM messages WHERE ts <= ?1 ORDER BY ts DESC LIMIT 1", now).value_or(0);
    // Stores written before passes were recorded have no point: the newest
    // message alone then.
    auto point = sql::query_int(db, "SELECT CAST(valeur AS INTEGER) FROM meta WHERE cle=?1", kReadPointKey);
    if (point && *point > 0 && *point < newest) return *point;
    return newest;
}

json unfinished_histories(Wa& wa, sql::Db& db) {
    if (auto unsaved = wa.unsaved.lock(); unsaved->unfinished) return json(*unsaved->unfinished);
    // An unreadable list reads as empty: those chats keep what was read.
    return json(sql::read_text_column(
        db, "SELECT value FROM json_each((SELECT valeur FROM meta WHERE cle=?1)) WHERE type='text'", kUnfinishedKey));
}

void record_pass(Wa& wa, std::int64_t started, bool complete,
                 const std::optional<std::vector<std::string>>& unfinished) {
    if (complete && started > 0) meta_set(wa, kReadPointKey, std::to_string(started));
    if (!unfinished) return;
    // Written, or held, under the database lock: the tick's write of a list
    // held earlier cannot come between and replace this one.
    auto db = wa.db.lock();
    auto written = meta_write_locked(wa, *db, kUnfinishedKey, dump_json(json(*unfinished)));
    auto unsaved = wa.unsaved.lock();
    if (written) unsaved->unfinished.reset();
    else unsaved->unfinished = *unfinished;
}

void write_unsaved_pass_record(Wa& wa) {
    auto db = wa.db.lock();
    std::optional<std::vector<std::string>> list = wa.unsaved.lock()->unfinished;
    if (!list || !meta_write_locked(wa, *db, kUnfinishedKey, dump_json(json(*list)))) return;
    wa.unsaved.lock()->unfinished.reset();
}

}  // namespace quilmera
