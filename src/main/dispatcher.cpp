/*
 * Keeps the declared commands in a map keyed by name and runs page calls through them. dispatch
 * decodes the arguments first, binding any channel token to the calling web view, then applies the
 * command's caller check, then runs the handler; only synchronous handlers run inside a try block.
 */
#include "main/dispatcher.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "main/app.hpp"

namespace quilmera {

void Dispatcher::add(std::vector<Command> commands) {
    for (auto& command : commands) add(std::move(command));
}

void Dispatcher::add(Command command) {
    if (command.callers.empty()) throw std::logic_error(fmt::format("no page may call {}", command.name));
    std::string name = command.name;
    // The name is copied first because the command is moved into the map; emplace leaves the map
    // unchanged for a duplicate.
    if (!commands_.emplace(name, std::move(command)).second)
        throw std::logic_error(fmt::format("command {} declared twice", name));
}

bool Dispatcher::dispatch(App& app, const PageCall& call, const Responder& respond) const {
    auto found = commands_.find(call.command);
    if (found == commands_.end()) return false;
    const Command& command = found->second;

    auto decoded = command.decode(call, [&](std::uint64_t token) {
        return app.platform().bind_channel(call.caller.webview, token);
    });
    if (!decoded) {
        respond(Err{decoded.error()});
        return true;
    }
    // After the arguments, so that a badly typed call gets the decoding
    // error whoever makes it.
    if (command.caller_check) {
        if (auto admitted = command.caller_check(call.caller); !admitted) {
            respond(Err{admitted.error()});
            return true;
        }
    }

    Call context{app, call.caller};
    if (command.async) {
        (*decoded)(std::move(context), respond);
        return true;
    }
    // A handler bug must not take the application down with it.
    try {
        (*decoded)(std::move(context), respond);
    } catch (const std::exception& e) {
        // The page gets the exception's text as the call's error.
        respond(Err{fmt::format("erreur interne : {}", e.what())});
    }
    return true;
}

std::vector<CommandGrant> Dispatcher::access_grants() const {
    std::vector<CommandGrant> grants;
    // The map keeps names sorted, so the grants come out in name order.
    for (const auto& [name, command] : commands_) grants.push_back({name, command.callers});
    return grants;
}

}  // namespace quilmera
