#pragma once
// Page commands of the assistant.

#include <vector>

#include "main/command.hpp"

namespace quilmera {

// wa_analyze.
std::vector<Command> assistant_commands();

}  // namespace quilmera
