#include "assistant/assistant_commands.hpp"

#include "assistant/analysis_pass.hpp"
#include "main/app.hpp"
#include "wa/wa.hpp"

namespace quilmera {

namespace {

// Asks for an analysis now. The pass starts on a thread of its own unless
// one is running; then `forced` stays set for the next start.
// Until the periodic tick exists this applies its start rule itself; the
// tick will take this over (one tick on a thread of its own).
Result<json> wa_analyze(const Call& call) {
    auto wa = TRY(require_store(call.app));
    wa->forced = true;
    App& app = call.app;
    app.spawn([&app, wa](std::stop_token) {
        if (wa->running.exchange(true)) return;
        wa->forced = false;
        analysis_pass(app, *wa);
    });
    return json(nullptr);
}

}  // namespace

void register_assistant_commands(App& app) {
    app.dispatcher().register_handler("wa_analyze", wa_analyze);
}

}  // namespace quilmera
