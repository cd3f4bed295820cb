/*
 * Writes the user's changes to follow-up rows through cached statements, each under the store
 * connection's lock.
 */
#include "wa/items.hpp"

#include <optional>
#include <string>

#include "common/blanks.hpp"
#include "wa/clock.hpp"

namespace quilmera {

Result<void> set_item_done(Wa& wa, std::int64_t id, bool done, std::int64_t now) {
    auto db = wa.db.lock();
    auto stmt = TRY(db->cached("UPDATE suivis SET fait=?1, fait_le=?2 WHERE id=?3"));
    TRY_VOID(stmt->bind(1, done));
    // Reopening binds null, so the closing time is cleared rather than kept.
    TRY_VOID(done ? stmt->bind(2, now) : stmt->bind(2, nullptr));
    TRY_VOID(stmt->bind(3, id));
    return stmt->run();
}

Result<void> set_item_due(Wa& wa, std::int64_t id, std::string_view echeance) {
    auto text = trim_blanks(echeance);
    // The text is checked before the lock is taken; an empty text passes and clears the due date.
    if (!text.empty() && !parse_echeance(text)) return Err{"Date invalide."};
    auto db = wa.db.lock();
    // notifie=0 lets the reminder fire again for the new date.
    auto stmt = TRY(db->cached("UPDATE suivis SET echeance=?1, notifie=0, date_manuelle=1 WHERE id=?2"));
    TRY_VOID(text.empty() ? stmt->bind(1, nullptr) : stmt->bind(1, text));
    TRY_VOID(stmt->bind(2, id));
    return stmt->run();
}

}  // namespace quilmera
