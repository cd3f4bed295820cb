/*
 * Builds the page command list: the question commands, plus wa_draft. wa_draft parses chatId, an
 * optional itemId and instruction, and queues the work on a shared pool of four workers, so its
 * handler returns at once. The worker runs draft_job and passes its result, or an error text, to
 * the moved responder.
 */
#include "assistant/ask_commands.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "assistant/drafts.hpp"
#include "assistant/questions.hpp"
#include "assistant/task_pool.hpp"
#include "main/app.hpp"

namespace quilmera {

namespace {

// Drafts run at the same time up to this many; more wait their turn.
constexpr std::size_t kDraftWorkers = 4;

// Maps each field to its page argument name; itemId may be left out.
struct DraftArgs {
    std::string chat_id;
    std::optional<std::int64_t> item_id;
    std::string instruction;
    static constexpr auto keys() {
        using A = DraftArgs;
        return std::array{arg<&A::chat_id>("chatId"), arg<&A::item_id>("itemId"),
                          arg<&A::instruction>("instruction")};
    }
};

// A std::exception thrown while drafting becomes an error prefixed "erreur interne", so the
// responder still receives a result.
Result<json> run_draft(App& app, const std::string& chat_id, std::optional<std::int64_t> item_id,
                       const std::string& instruction) {
    try {
        auto draft = draft_job(app, chat_id, item_id, instruction);
        if (!draft) return Err{draft.error()};
        return json(*draft);
    } catch (const std::exception& e) {
        return Err{fmt::format("erreur interne : {}", e.what())};
    }
}

}  // namespace

std::vector<Command> ask_commands() {
    auto commands = question_commands();
    // Each call of ask_commands makes its own pool, which the handler's shared copy keeps alive.
    auto pool = std::make_shared<TaskPool>(kDraftWorkers);
    commands.push_back(command<DraftArgs>(
        "wa_draft", {Capability::ShellPage}, [pool](Call call, DraftArgs args, Responder respond) {
            App& owner = call.app;
            // The task holds the App by reference, so the App must outlive every queued draft.
            pool->post(owner, [&owner, args = std::move(args), respond = std::move(respond)] {
                respond(run_draft(owner, args.chat_id, args.item_id, args.instruction));
            });
        }));
    return commands;
}

}  // namespace quilmera
