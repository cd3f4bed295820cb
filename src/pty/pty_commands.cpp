#include "pty/pty_commands.hpp"

#include "main/app.hpp"
#include "pty/ptys.hpp"

namespace quilmera {

namespace {

Result<json> null_or_error(const Result<void>& outcome) {
    if (!outcome) return Err{outcome.error()};
    return json(nullptr);
}

PtySize size_of(const Args& args) { return PtySize{args.u16("rows"), args.u16("cols")}; }

// The sessions handed to the App at start-up.
Result<std::shared_ptr<Ptys>> sessions(const Call& call) {
    auto ptys = call.app.ptys();
    if (!ptys) return Err{"les terminaux ne sont pas disponibles"};
    return ptys;
}

}  // namespace

void register_pty_commands(App& app) {
    Dispatcher& dispatcher = app.dispatcher();
    dispatcher.register_handler("pty_spawn", [](const Call& call) -> Result<json> {
        const Args& a = call.args;
        auto ptys = TRY(sessions(call));
        return null_or_error(ptys->spawn(a.u32("id"), a.text("cwd"), size_of(a), a.channel("onData").id));
    });
    dispatcher.register_handler("pty_write", [](const Call& call) -> Result<json> {
        auto ptys = TRY(sessions(call));
        return null_or_error(ptys->write(call.args.u32("id"), call.args.text("data")));
    });
    dispatcher.register_handler("pty_resize", [](const Call& call) -> Result<json> {
        auto ptys = TRY(sessions(call));
        return null_or_error(ptys->resize(call.args.u32("id"), size_of(call.args)));
    });
    dispatcher.register_handler("pty_kill", [](const Call& call) -> Result<json> {
        TRY(sessions(call))->kill(call.args.u32("id"));
        return json(nullptr);
    });
}

}  // namespace quilmera
