#include "support/commands.hpp"

#include <algorithm>

#include "main/dispatcher.hpp"
#include "startup/startup.hpp"

namespace quilmera::test {

const std::vector<Command>& command_table() {
    static const std::vector<Command> commands = app_commands();
    return commands;
}

const Command* find_command_spec(std::string_view name) {
    const auto& table = command_table();
    auto it = std::find_if(table.begin(), table.end(), [name](const Command& command) { return command.name == name; });
    return it == table.end() ? nullptr : &*it;
}

std::vector<CommandGrant> command_grants() {
    Dispatcher dispatcher;
    dispatcher.add(app_commands());
    return dispatcher.access_grants();
}

}  // namespace quilmera::test
