#include "wa/store_access.hpp"

#include "main/events.hpp"

namespace quilmera {

std::string meta_get(Wa& wa, std::string_view key) {
    auto db = wa.db.lock();
    auto stmt = db->cached("SELECT valeur FROM meta WHERE cle=?1");
    if (!stmt || !(*stmt)->bind(1, key)) return {};
    auto row = (*stmt)->step();
    if (!row || !*row || (*stmt)->column_type(0) != sql::ColumnType::Text) return {};
    return (*stmt)->column_text(0);
}

void meta_set(Wa& wa, std::string_view key, std::string_view value) {
    auto db = wa.db.lock();
    auto stmt = db->cached("INSERT OR REPLACE INTO meta(cle, valeur) VALUES(?1, ?2)");
    if (stmt && (*stmt)->bind_all(key, value)) (void)(*stmt)->run();
}

void fts_reindex(sql::Db& db, std::int64_t n) {
    for (auto text : {fts_sql::kDelete, fts_sql::kInsert}) {
        auto stmt = db.cached(text);
        if (stmt && (*stmt)->bind(1, n)) (void)(*stmt)->run();
    }
}

Result<void> fts_reindex_checked(sql::Db& db, std::int64_t n) {
    for (auto text : {fts_sql::kDelete, fts_sql::kInsert}) {
        auto stmt = TRY(db.cached(text));
        TRY_VOID(stmt->bind(1, n));
        TRY_VOID(stmt->run());
    }
    return {};
}

void set_status_text(Wa& wa, App& app, std::string_view text) {
    *wa.status_text.lock() = std::string(text);
    (void)emit_to_shell(app, "wa-updated");
}

}  // namespace quilmera
