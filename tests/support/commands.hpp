#pragma once
// The application's page commands as start-up declares them, for the tests
// that look at the whole list or at the access table built from it.

#include <string_view>
#include <vector>

#include "context/access_table.hpp"
#include "main/command.hpp"

namespace quilmera::test {

const std::vector<Command>& command_table();
// The command of that name; null when there is none.
const Command* find_command_spec(std::string_view name);
// Which pages may call each command: what start-up resolves the access
// table from.
std::vector<CommandGrant> command_grants();

}  // namespace quilmera::test
