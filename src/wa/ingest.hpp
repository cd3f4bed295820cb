#pragma once
// Storing a batch of captured messages: one transaction per batch, new
// messages inserted, edited ones updated, chats upserted, the full-text
// index refreshed for what changed.

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "wa/in_msg.hpp"
#include "wa/wa.hpp"

namespace quilmera {

namespace ingest_sql {
// A known chat gets the new name only when it is non-empty, keeps its group
// flag, and its newest time only rises.
inline constexpr std::string_view kChatUpsert =
    "INSERT INTO chats(id, nom, groupe, dernier) VALUES(?1, ?2, ?3, ?4)\n"
    "                 ON CONFLICT(id) DO UPDATE SET nom = CASE WHEN excluded.nom <> '' THEN excluded.nom ELSE chats.nom END,\n"
    "                 dernier = max(chats.dernier, excluded.dernier)";
inline constexpr std::string_view kLookUp = "SELECT n, texte FROM messages WHERE id=?1";
inline constexpr std::string_view kInsert =
    "INSERT INTO messages(id, chat_id, ts, moi, de, type, texte, duree, cite, analyse) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)";
inline constexpr std::string_view kEdit = "UPDATE messages SET texte=?1, analyse=0 WHERE n=?2";
}  // namespace ingest_sql

// Messages first stored this long after they were sent are never analysed.
inline constexpr std::int64_t kAnalysisWindowSeconds = 2'592'000;  // 30 days

// Stores the batch in one transaction on `db`, the connection of `wa`
// whose lock the caller holds, then marks the changed chats for export.
// Messages without id, chat id or a positive time are skipped; a failed
// write of one message skips that message, unless it cost the transaction
// or the store refuses writes (a full disk, an I/O error, a read-only
// disk). Answers the number of messages inserted or changed, or the error
// of the begin, of the commit or of the write that cost the transaction
// (then nothing is stored nor marked, and the transaction is rolled back).
Result<std::int64_t> store_batch_locked(Wa& wa, sql::Db& db, const std::vector<InMsg>& msgs, std::int64_t now);

// The same, taking `Wa.db`'s lock itself.
Result<std::int64_t> store_batch(Wa& wa, const std::vector<InMsg>& msgs, std::int64_t now);

}  // namespace quilmera
