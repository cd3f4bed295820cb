#pragma once
// Small reads and writes of the store shared by the store and the
// assistant. None reports an error: each failure has its fallback.

#include <cstdint>
#include <string>
#include <string_view>

#include "wa/sqlite.hpp"
#include "wa/wa.hpp"

namespace quilmera {

class App;

// The value of a `meta` key (the one waiting in memory, when the store
// refused it); "" when missing, NULL or unreadable. Takes `Wa.db`'s lock
// itself: the caller must not hold it.
std::string meta_get(Wa& wa, std::string_view key);

// Writes a `meta` key (errors ignored). Takes `Wa.db`'s lock itself.
void meta_set(Wa& wa, std::string_view key, std::string_view value);
// The same, answering the database's error: for marks that must not be lost.
Result<void> meta_write(Wa& wa, std::string_view key, std::string_view value);
// The same, on `db`, the connection of `wa` whose lock the caller holds.
Result<void> meta_write_locked(Wa& wa, sql::Db& db, std::string_view key, std::string_view value);
// The same, and a value the store refuses waits in memory, read as the
// key's value, until `write_unsaved_meta` has written it: for the user's
// own marks, which a full disk must not undo while the application runs.
Result<void> meta_write_or_hold(Wa& wa, std::string_view key, std::string_view value);
// The tick's part: writes the values that wait; those the store refuses
// again wait on.
void write_unsaved_meta(Wa& wa);

// The statements of `fts_reindex`, in order (the capture benchmark runs them
// too): the old entry goes, then the message's `v_messages` row is read and
// written as the new one.
//
// The copy is a read and a one-row INSERT ... VALUES, not one INSERT ...
// SELECT: SQLite opens a statement savepoint for an INSERT ... SELECT inside
// a transaction, and FTS5 writes its pending terms out as a new index
// segment at every savepoint. That made one segment per message instead of
// one per transaction, and their merges ran inside the statements and
// commits of every capture batch (up to a hundred milliseconds on the main
// thread for one batch of 200).
namespace fts_sql {
inline constexpr std::string_view kDelete = "DELETE FROM fts WHERE rowid=?1";
inline constexpr std::string_view kRead = "SELECT n, texte, conversation, de FROM v_messages WHERE n=?1";
inline constexpr std::string_view kInsert = "INSERT INTO fts(rowid, texte, chat, de) VALUES(?1, ?2, ?3, ?4)";
}  // namespace fts_sql

// Refreshes the full-text entry of message `n` from its `v_messages` row
// (text with transcription, conversation, sender); errors ignored. The
// caller holds `Wa.db`'s lock, and its transaction where there is one.
void fts_reindex(sql::Db& db, std::int64_t n);

// The same, answering the first failing statement's error: for writers
// that must not commit a text without its index entry.
Result<void> fts_reindex_checked(sql::Db& db, std::int64_t n);

// Replaces the dashboard's status line (an empty text clears it), then
// emits "wa-updated".
void set_status_text(Wa& wa, App& app, std::string_view text);

}  // namespace quilmera
