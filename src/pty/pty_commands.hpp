#pragma once
// The terminal commands of the pages: pty_spawn, pty_write, pty_resize and
// pty_kill.

#include <vector>

#include "main/command.hpp"

namespace quilmera {

std::vector<Command> pty_commands();

}  // namespace quilmera
