#include "wa/schema.hpp"

namespace quilmera {

Result<void> apply_schema(sql::Db& db) {
    TRY_VOID(db.exec(kSchemaBatch));
    for (auto migration : kMigrations) (void)db.exec(migration);
    (void)db.exec(kVoiceNotesWaitingIndex);
    (void)db.exec(kCopiesTable);
    return {};
}

}  // namespace quilmera
