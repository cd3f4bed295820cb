/*
 * Builds the owed let-go line at most once per kLogEvery seconds, then resets the counts.
 */
#include "wa/let_go_log.hpp"

#include <fmt/format.h>

#include "wa/unsaved_capture.hpp"

namespace quilmera {

std::optional<std::string> LetGoLog::line_due(std::int64_t now) {
    if (untold_.records == 0) return std::nullopt;
    // A clock set back does not silence the log.
    if (now >= last_told_ && now - last_told_ < kLogEvery) return std::nullopt;
    last_told_ = now;
    auto told = std::exchange(untold_, LetGo{});
    // Shifting by 20 bits turns the byte bound into whole megabytes.
    auto line = fmt::format("{} message(s) en attente abandonnés : plus de {} Mo en mémoire", told.records,
                            kMaxHeldBytes >> 20);
    if (told.once_only > 0)
        line += fmt::format(", dont {} perdu(s) pour de bon : aucune lecture ne les rapportera", told.once_only);
    return line;
}

}  // namespace quilmera
