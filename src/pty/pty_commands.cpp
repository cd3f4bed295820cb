/*
 * Registers the four terminal commands, each open only to pages with the ShellPage capability.
 * Each one decodes its arguments through the keys() table of its args struct, fetches the App's
 * sessions table, forwards the call, and answers null on success or the error text.
 */
#include "pty/pty_commands.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "main/app.hpp"
#include "pty/ptys.hpp"

namespace quilmera {

namespace {

struct SpawnArgs {
    std::uint32_t id = 0;
    std::string cwd;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    Channel on_data;
    // Maps each field to its payload key; on_data is read from "onData", a page channel whose
    // number alone is passed to spawn.
    static constexpr auto keys() {
        using A = SpawnArgs;
        return std::array{arg<&A::id>("id"), arg<&A::cwd>("cwd"), arg<&A::cols>("cols"), arg<&A::rows>("rows"),
                          arg<&A::on_data>("onData")};
    }
};

struct WriteArgs {
    std::uint32_t id = 0;
    std::string data;
    static constexpr auto keys() { return std::array{arg<&WriteArgs::id>("id"), arg<&WriteArgs::data>("data")}; }
};

struct ResizeArgs {
    std::uint32_t id = 0;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    static constexpr auto keys() {
        using A = ResizeArgs;
        return std::array{arg<&A::id>("id"), arg<&A::cols>("cols"), arg<&A::rows>("rows")};
    }
};

struct KillArgs {
    std::uint32_t id = 0;
    static constexpr auto keys() { return std::array{arg<&KillArgs::id>("id")}; }
};

// Turns a void outcome into the page's answer: null on success, the same error otherwise.
Result<json> null_or_error(const Result<void>& outcome) {
    if (!outcome) return Err{outcome.error()};
    return json(nullptr);
}

// The sessions handed to the App at start-up.
Result<std::shared_ptr<Ptys>> sessions(const Call& call) {
    // The App may hold no sessions table; every terminal command then fails with this message.
    auto ptys = call.app.ptys();
    if (!ptys) return Err{"les terminaux ne sont pas disponibles"};
    return ptys;
}

Result<json> pty_spawn(const Call& call, const SpawnArgs& a) {
    auto ptys = TRY(sessions(call));
    return null_or_error(ptys->spawn(a.id, a.cwd, PtySize{a.rows, a.cols}, a.on_data.id));
}

Result<json> pty_write(const Call& call, const WriteArgs& a) {
    auto ptys = TRY(sessions(call));
    return null_or_error(ptys->write(a.id, a.data));
}

Result<json> pty_resize(const Call& call, const ResizeArgs& a) {
    auto ptys = TRY(sessions(call));
    return null_or_error(ptys->resize(a.id, PtySize{a.rows, a.cols}));
}

Result<json> pty_kill(const Call& call, const KillArgs& a) {
    // Answers null whenever the sessions table exists, whatever kill does with the id.
    TRY(sessions(call))->kill(a.id);
    return json(nullptr);
}

}  // namespace

std::vector<Command> pty_commands() {
    return {
        command<SpawnArgs>("pty_spawn", {Capability::ShellPage}, pty_spawn),
        command<WriteArgs>("pty_write", {Capability::ShellPage}, pty_write),
        command<ResizeArgs>("pty_resize", {Capability::ShellPage}, pty_resize),
        command<KillArgs>("pty_kill", {Capability::ShellPage}, pty_kill),
    };
}

}  // namespace quilmera
