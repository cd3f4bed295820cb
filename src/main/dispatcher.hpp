#pragma once
// The one handler of page calls: finds the command by name, decodes its
// arguments by key and runs the handler that its subsystem registered.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "main/arg_decode.hpp"
#include "main/arg_types.hpp"
#include "platform/page_call.hpp"

namespace quilmera {

class App;

// What a handler receives: the application, the calling page and the
// decoded arguments.
struct Call {
    App& app;
    Caller caller;
    Args args;
};

using Handler = std::function<Result<Answer>(const Call&)>;
// Answers through the responder, possibly later and from another thread.
using AsyncHandler = std::function<void(Call, Responder)>;

class Dispatcher {
public:
    // Registers the handler of a command of the table; a name outside the
    // table, or the wrong kind of handler for it, is a programming error.
    void register_handler(std::string_view name, Handler handler);
    void register_async_handler(std::string_view name, AsyncHandler handler);
    void register_record_reader(ArgType type, RecordReader reader);

    // Handles one admitted call. False when no command of that name has a
    // handler; the caller then answers "Command {} not found".
    bool dispatch(App& app, const PageCall& call, const Responder& respond) const;

    bool has_handler(std::string_view name) const { return handlers_.contains(name); }

private:
    struct Entry {
        Handler sync;
        AsyncHandler async;
    };
    std::map<std::string, Entry, std::less<>> handlers_;
    RecordReaders readers_;
};

}  // namespace quilmera
