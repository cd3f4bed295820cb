#include "wa/ingest.hpp"

#include <set>
#include <string>

#include "wa/copy_record.hpp"
#include "wa/store_access.hpp"

namespace quilmera {

namespace {

Result<void> upsert_chat(sql::Db& db, const InMsg& msg) {
    auto stmt = TRY(db.cached(ingest_sql::kChatUpsert));
    TRY_VOID(stmt->bind_all(msg.chat_id, msg.chat_name, msg.is_group, msg.ts));
    return stmt->run();
}

struct Stored {
    std::int64_t n = 0;
    std::optional<std::string> texte;
};

// The stored row of the message; none when there is none.
Result<std::optional<Stored>> look_up(sql::Db& db, const std::string& id) {
    auto stmt = TRY(db.cached(ingest_sql::kLookUp));
    TRY_VOID(stmt->bind(1, id));
    if (!TRY(stmt->step())) return std::optional<Stored>();
    return std::optional<Stored>(Stored{stmt->column_int(0), stmt->column_opt_text(1)});
}

// The new row's number.
Result<std::int64_t> insert(sql::Db& db, const InMsg& msg, std::int64_t now) {
    auto stmt = TRY(db.cached(ingest_sql::kInsert));
    bool analysed = msg.ts < now - kAnalysisWindowSeconds;
    TRY_VOID(stmt->bind_all(msg.id, msg.chat_id, msg.ts, msg.from_me, msg.sender, msg.kind, msg.body, msg.duration,
                            msg.quoted, analysed));
    TRY_VOID(stmt->run());
    return db.last_insert_rowid();
}

Result<void> edit(sql::Db& db, std::int64_t n, const std::string& body) {
    auto stmt = TRY(db.cached(ingest_sql::kEdit));
    TRY_VOID(stmt->bind_all(body, n));
    return stmt->run();
}

// A failed write of one message only skips that part of it; but when the
// failure cost the transaction (a full disk, an I/O error), the batch stops
// there with that error: what follows would be committed statement by
// statement, and the page would get a partly stored batch.
Result<void> unless_lost(sql::Db& db, const Err& failure) {
    if (db.transaction_lost()) return failure;
    return {};
}

// Stores one message; true when it was inserted or its text changed.
Result<bool> store_message(sql::Db& db, const InMsg& msg, std::int64_t now) {
    if (auto upserted = upsert_chat(db, msg); !upserted) TRY_VOID(unless_lost(db, Err{upserted.error()}));
    auto stored = look_up(db, msg.id);
    if (!stored) TRY_VOID(unless_lost(db, Err{stored.error()}));  // a failed look-up counts as no row
    std::int64_t n = 0;
    if (!stored || !*stored) {
        auto inserted = insert(db, msg, now);
        if (!inserted) {
            TRY_VOID(unless_lost(db, Err{inserted.error()}));
            return false;
        }
        n = *inserted;
    } else {
        // A message is never emptied, and an unchanged one costs no index work.
        if (msg.body.empty() || (*stored)->texte == msg.body) return false;
        n = (*stored)->n;
        if (auto edited = edit(db, n, msg.body); !edited) TRY_VOID(unless_lost(db, Err{edited.error()}));
    }
    if (auto indexed = fts_reindex_checked(db, n); !indexed) TRY_VOID(unless_lost(db, Err{indexed.error()}));
    return true;
}

}  // namespace

Result<std::int64_t> store_batch_locked(Wa& wa, sql::Db& db, const std::vector<InMsg>& msgs, std::int64_t now) {
    std::int64_t changed = 0;
    std::set<std::string> chats;
    {
        auto transaction = TRY(sql::Transaction::begin(db));
        for (const auto& msg : msgs) {
            if (!storable(msg)) continue;
            if (!TRY(store_message(db, msg, now))) continue;
            ++changed;
            chats.insert(msg.chat_id);
        }
        // Counted with the messages: the copies they change are written
        // again even after a stop that comes before the next tick.
        if (auto noted = note_copy_changes(db, chats); !noted) TRY_VOID(unless_lost(db, Err{noted.error()}));
        TRY_VOID(transaction.commit());
    }
    wa.touched_chats.lock()->merge(chats);
    return changed;
}

Result<std::int64_t> store_batch(Wa& wa, const std::vector<InMsg>& msgs, std::int64_t now) {
    auto db = wa.db.lock();
    return store_batch_locked(wa, *db, msgs, now);
}

}  // namespace quilmera
