#include "assistant/assistant_commands.hpp"

#include "main/app.hpp"
#include "wa/tick.hpp"
#include "wa/wa.hpp"

namespace quilmera {

namespace {

// Asks for an analysis now: one extra tick on a thread of its own starts
// the pass at once, unless one is running; then `forced` stays set and the
// first tick after that pass starts the next.
Result<json> wa_analyze(const Call& call) {
    auto wa = TRY(require_store(call.app));
    wa->forced = true;
    start_tick_once(call.app);
    return json(nullptr);
}

}  // namespace

std::vector<Command> assistant_commands() {
    return {command<NoArgs>("wa_analyze", {Capability::ShellPage}, wa_analyze)};
}

}  // namespace quilmera
