#pragma once
// The one handler of page calls: finds the command by name, decodes its
// arguments into the structure its subsystem declared and runs its handler.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "context/access_table.hpp"
#include "main/command.hpp"
#include "platform/page_call.hpp"

namespace quilmera {

class App;

class Dispatcher {
public:
    // Adds the commands of a subsystem. A name declared twice, or a command
    // that no page may call, is a programming error: start-up stops there.
    void add(std::vector<Command> commands);
    void add(Command command);

    // Handles one admitted call. False when no command has that name; the
    // caller then answers "Command {} not found".
    bool dispatch(App& app, const PageCall& call, const Responder& respond) const;

    bool has_handler(std::string_view name) const { return commands_.contains(name); }

    // Which pages may call each command: what the access table is built from.
    std::vector<CommandGrant> access_grants() const;

private:
    std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace quilmera
