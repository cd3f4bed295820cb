/*
 * Brings suivi.db to the current schema; only the first batch's failure is reported.
 */
#include "wa/schema.hpp"

namespace quilmera {

Result<void> apply_schema(sql::Db& db) {
    TRY_VOID(db.exec(kSchemaBatch));
    for (auto migration : kMigrations) (void)db.exec(migration);
    for (auto index : kVoiceNoteIndexes) (void)db.exec(index);
    (void)db.exec(kCopiesTable);
    return {};
}

}  // namespace quilmera
