#include "wa/ingest.hpp"

#include <set>
#include <string>

#include "wa/store_access.hpp"

namespace quilmera {

namespace {

void upsert_chat(sql::Db& db, const InMsg& msg) {
    auto stmt = db.cached(ingest_sql::kChatUpsert);
    if (stmt && (*stmt)->bind_all(msg.chat_id, msg.chat_name, msg.is_group, msg.ts)) (void)(*stmt)->run();
}

struct Stored {
    std::int64_t n = 0;
    std::optional<std::string> texte;
};

std::optional<Stored> look_up(sql::Db& db, const std::string& id) {
    auto stmt = db.cached(ingest_sql::kLookUp);
    if (!stmt || !(*stmt)->bind(1, id)) return std::nullopt;
    auto row = (*stmt)->step();
    if (!row || !*row) return std::nullopt;
    return Stored{(*stmt)->column_int(0), (*stmt)->column_opt_text(1)};
}

// The new row's number, or none when the insert failed.
std::optional<std::int64_t> insert(sql::Db& db, const InMsg& msg, std::int64_t now) {
    auto stmt = db.cached(ingest_sql::kInsert);
    if (!stmt) return std::nullopt;
    bool analysed = msg.ts < now - kAnalysisWindowSeconds;
    if (!(*stmt)->bind_all(msg.id, msg.chat_id, msg.ts, msg.from_me, msg.sender, msg.kind, msg.body,
                           msg.duration, msg.quoted, analysed))
        return std::nullopt;
    if (!(*stmt)->run()) return std::nullopt;
    return db.last_insert_rowid();
}

void edit(sql::Db& db, std::int64_t n, const std::string& body) {
    auto stmt = db.cached(ingest_sql::kEdit);
    if (stmt && (*stmt)->bind_all(body, n)) (void)(*stmt)->run();
}

}  // namespace

Result<std::int64_t> store_batch(Wa& wa, const std::vector<InMsg>& msgs, std::int64_t now) {
    std::int64_t changed = 0;
    std::set<std::string> chats;
    {
        auto db = wa.db.lock();
        auto transaction = TRY(sql::Transaction::begin(*db));
        for (const auto& msg : msgs) {
            if (msg.id.empty() || msg.chat_id.empty() || msg.ts <= 0) continue;
            upsert_chat(*db, msg);
            auto stored = look_up(*db, msg.id);
            if (!stored) {
                auto n = insert(*db, msg, now);
                if (!n) continue;
                fts_reindex(*db, *n);
            } else {
                // A message is never emptied, and an unchanged one costs no index work.
                if (msg.body.empty() || stored->texte == msg.body) continue;
                edit(*db, stored->n, msg.body);
                fts_reindex(*db, stored->n);
            }
            ++changed;
            chats.insert(msg.chat_id);
        }
        TRY_VOID(transaction.commit());
    }
    wa.touched_chats.lock()->merge(chats);
    return changed;
}

}  // namespace quilmera
