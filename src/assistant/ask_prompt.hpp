#pragma once
// The system prompt of the questions about the conversations.

#include <string_view>

namespace quilmera {

// Lets the tool query suivi.db read-only through sqlite3, describes the
// database, the message-proposal block and the message links.
extern const std::string_view kAskPrompt;

}  // namespace quilmera
