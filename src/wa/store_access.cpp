/*
 * Keeps the `meta` key-value rows and the full-text entries of messages in step with the store.
 * Every `meta` write goes through one row writer, and a write the store takes drops any value held
 * in `unsaved_meta` for that key, so a read never prefers an older value. `meta_write_or_hold`
 * keeps a refused value in memory, and `write_unsaved_meta` retries it on the tick. Every function
 * that takes both locks takes `Wa.db` before `unsaved_meta`. A full-text refresh deletes the old
 * entry and then copies the message's row.
 */
#include "wa/store_access.hpp"

#include "main/events.hpp"

namespace quilmera {

namespace {

Result<void> write_meta_row(sql::Db& db, std::string_view key, std::string_view value) {
    // One statement serves new and existing keys: OR REPLACE settles a conflict by replacing the
    // conflicting row.
    auto stmt = TRY(db.cached("INSERT OR REPLACE INTO meta(cle, valeur) VALUES(?1, ?2)"));
    TRY_VOID(stmt->bind_all(key, value));
    return stmt->run();
}

}  // namespace

std::string meta_get(Wa& wa, std::string_view key) {
    // The database lock is taken before the held values are looked at. This keeps the lock order,
    // and no writer can move a value from memory to the table between the two looks.
    auto db = wa.db.lock();
    {
        auto held = wa.unsaved_meta.lock();
        // A held value is newer than the table's, because every later write the store takes erases
        // it.
        if (auto it = held->find(key); it != held->end()) return it->second;
    }
    auto stmt = db->cached("SELECT valeur FROM meta WHERE cle=?1");
    // A failed prepare or bind reads as "", the same as a missing key.
    if (!stmt || !(*stmt)->bind(1, key)) return {};
    auto row = (*stmt)->step();
    // No row, a step error, or a value that is not text (NULL, a number) all give "".
    if (!row || !*row || (*stmt)->column_type(0) != sql::ColumnType::Text) return {};
    return (*stmt)->column_text(0);
}

void meta_set(Wa& wa, std::string_view key, std::string_view value) { (void)meta_write(wa, key, value); }

// Each under the database lock, which orders the writes of one key: a value
// that waits is never written over a newer one.
Result<void> meta_write(Wa& wa, std::string_view key, std::string_view value) {
    auto db = wa.db.lock();
    return meta_write_locked(wa, *db, key, value);
}

Result<void> meta_write_locked(Wa& wa, sql::Db& db, std::string_view key, std::string_view value) {
    TRY_VOID(write_meta_row(db, key, value));
    auto held = wa.unsaved_meta.lock();
    // Without this, `meta_get` would keep answering the older held value, and the tick would write
    // it over this one.
    if (auto it = held->find(key); it != held->end()) held->erase(it);
    return {};
}

Result<void> meta_write_or_hold(Wa& wa, std::string_view key, std::string_view value) {
    auto db = wa.db.lock();
    auto written = write_meta_row(*db, key, value);
    auto held = wa.unsaved_meta.lock();
    if (written) {
        if (auto it = held->find(key); it != held->end()) held->erase(it);
    } else {
        // A refusal replaces any value already held, so only the latest value of each key waits.
        held->insert_or_assign(std::string(key), std::string(value));
    }
    // The error is still answered, even though the value now waits in memory.
    return written;
}

void write_unsaved_meta(Wa& wa) {
    auto db = wa.db.lock();
    auto held = wa.unsaved_meta.lock();
    // Each waiting entry is tried, and only those the store took are erased, so one failure does
    // not stop the rest. The database lock is held throughout, so a `meta_write` cannot fall
    // between a read and this write.
    std::erase_if(*held, [&](const auto& entry) { return bool(write_meta_row(*db, entry.first, entry.second)); });
}

namespace {

Result<void> delete_fts_entry(sql::Db& db, std::int64_t n) {
    auto stmt = TRY(db.cached(fts_sql::kDelete));
    TRY_VOID(stmt->bind(1, n));
    return stmt->run();
}

// Nothing to write when the message has no row.
Result<void> insert_fts_entry(sql::Db& db, std::int64_t n) {
    auto row = TRY(db.cached(fts_sql::kRead));
    TRY_VOID(row->bind(1, n));
    // The old entry is already gone at this point, so a message without a `v_messages` row is left
    // with no entry.
    if (!TRY(row->step())) return {};
    auto insert = TRY(db.cached(fts_sql::kInsert));
    // Result columns 0 to 3 (n, texte, conversation, de) bind to parameters 1 to 4 in the same
    // order.
    for (int column = 0; column < 4; ++column) TRY_VOID(insert->bind_column(column + 1, *row, column));
    return insert->run();
}

}  // namespace

// The insert runs even when the delete failed, and both results are discarded.
void fts_reindex(sql::Db& db, std::int64_t n) {
    (void)delete_fts_entry(db, n);
    (void)insert_fts_entry(db, n);
}

Result<void> fts_reindex_checked(sql::Db& db, std::int64_t n) {
    // A failed delete stops here, before any insert.
    TRY_VOID(delete_fts_entry(db, n));
    return insert_fts_entry(db, n);
}

void set_status_text(Wa& wa, App& app, std::string_view text) {
    *wa.status_text.lock() = std::string(text);
    (void)emit_to_shell(app, "wa-updated");
}

}  // namespace quilmera
