#include "main/dispatcher.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "main/app.hpp"

namespace quilmera {

namespace {

const CommandSpec& spec_or_throw(std::string_view name, bool async) {
    const CommandSpec* spec = find_command_spec(name);
    if (!spec) throw std::logic_error(fmt::format("unknown command {}", name));
    if (spec->async != async) throw std::logic_error(fmt::format("wrong handler kind for {}", name));
    return *spec;
}

}  // namespace

void Dispatcher::register_handler(std::string_view name, Handler handler) {
    const auto& spec = spec_or_throw(name, false);
    handlers_[std::string(spec.name)] = Entry{std::move(handler), {}};
}

void Dispatcher::register_async_handler(std::string_view name, AsyncHandler handler) {
    const auto& spec = spec_or_throw(name, true);
    handlers_[std::string(spec.name)] = Entry{{}, std::move(handler)};
}

void Dispatcher::register_record_reader(ArgType type, RecordReader reader) {
    readers_[type] = std::move(reader);
}

bool Dispatcher::dispatch(App& app, const PageCall& call, const Responder& respond) const {
    const CommandSpec* spec = find_command_spec(call.command);
    auto handler = handlers_.find(call.command);
    if (!spec || handler == handlers_.end()) return false;

    Args args;
    for (const auto& key : spec->keys) {
        auto value = decode_arg(spec->name, key, call.payload, call.bytes_payload, readers_);
        if (!value) {
            respond(Err{value.error()});
            return true;
        }
        args.set(key.key, std::move(value).value());
    }
    // Channels are bound once the call is admitted and well formed, and only
    // where the command takes one: a page cannot make the core track tokens
    // it slipped into other arguments.
    for (const auto& key : spec->keys) {
        if (key.type != ArgType::Channel) continue;
        auto bound = app.platform().bind_channel(call.caller.webview, args.channel(key.key).id);
        if (!bound) {
            respond(Err{bound.error()});
            return true;
        }
        args.set(key.key, Channel{*bound});
    }

    Call decoded{app, call.caller, std::move(args)};
    if (handler->second.async) {
        handler->second.async(std::move(decoded), respond);
        return true;
    }
    // A handler bug must not take the application down with it.
    try {
        respond(handler->second.sync(decoded));
    } catch (const std::exception& e) {
        respond(Err{fmt::format("erreur interne : {}", e.what())});
    }
    return true;
}

}  // namespace quilmera
