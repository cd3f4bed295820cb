/*
 * Holds the chats whose copy failed: `after` records each round's outcome, and `take_due` hands
 * back every waiting chat once the pause allows.
 */
#include "wa/copy_retry.hpp"

namespace quilmera {

std::set<std::string> CopyRetry::take_due(std::int64_t now) {
    std::set<std::string> due;
    if (pause_.due(now)) due.swap(waiting_);
    return due;
}

void CopyRetry::after(const std::set<std::string>& tried, const std::set<std::string>& failed, std::int64_t now) {
    for (const auto& chat_id : tried)
        if (!failed.contains(chat_id)) failing_.erase(chat_id), waiting_.erase(chat_id);
    failing_.insert(failed.begin(), failed.end());
    waiting_.insert(failed.begin(), failed.end());
    // Only a round without failures and with nothing left waiting resets the pause.
    if (!failed.empty()) pause_.refused(now);
    else if (waiting_.empty()) pause_.reset();
}

}  // namespace quilmera
