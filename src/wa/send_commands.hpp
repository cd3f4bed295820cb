#pragma once
// Sending a text into a WhatsApp conversation and bringing one to the
// front: the core asks the WhatsApp web view, through the hooks that the
// capture script installs there, and the page reports a send's outcome.

#include <vector>

#include "main/command.hpp"

namespace quilmera {

// wa_send, wa_send_result and wa_open_chat.
std::vector<Command> send_commands();

}  // namespace quilmera
