#pragma once
// The user's changes to follow-up items. Each answers the database's own
// error text when its update fails; an id that matches no item changes
// nothing and is not an error. The caller runs the reminders afterwards.

#include <cstdint>
#include <string_view>

#include "common/result.hpp"
#include "wa/wa.hpp"

namespace quilmera {

// Closes the item (closing time `now`) or reopens it (closing time cleared).
Result<void> set_item_done(Wa& wa, std::int64_t id, bool done, std::int64_t now);

// Sets the due date by hand ("%Y-%m-%d" or "%Y-%m-%dT%H:%M", blanks around
// it dropped; empty: no due date), re-arms its reminder and protects it from
// the analysis. "Date invalide." for any other text, before anything is written.
Result<void> set_item_due(Wa& wa, std::int64_t id, std::string_view echeance);

}  // namespace quilmera
