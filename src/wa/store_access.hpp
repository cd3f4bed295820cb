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

// The value of a `meta` key; "" when missing, NULL or unreadable. Takes
// `Wa.db`'s lock itself: the caller must not hold it.
std::string meta_get(Wa& wa, std::string_view key);

// Writes a `meta` key (errors ignored). Takes `Wa.db`'s lock itself.
void meta_set(Wa& wa, std::string_view key, std::string_view value);

// The two statements of `fts_reindex`, in order (the capture benchmark runs them too).
namespace fts_sql {
inline constexpr std::string_view kDelete = "DELETE FROM fts WHERE rowid=?1";
inline constexpr std::string_view kInsert =
    "INSERT INTO fts(rowid, texte, chat, de) SELECT n, texte, conversation, de FROM v_messages WHERE n=?1";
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
