#pragma once
// Page commands of the questions and the reply drafts.

#include <vector>

#include "main/command.hpp"

namespace quilmera {

// wa_ask and wa_ask_reset (answered at once), wa_draft (answered later from
// a worker of a small pool: the main thread never waits for the tool).
std::vector<Command> ask_commands();

}  // namespace quilmera
