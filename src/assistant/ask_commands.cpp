#include "assistant/ask_commands.hpp"

#include <exception>
#include <memory>

#include <fmt/format.h>

#include "assistant/drafts.hpp"
#include "assistant/questions.hpp"
#include "assistant/task_pool.hpp"
#include "main/app.hpp"

namespace quilmera {

namespace {

// Drafts run at the same time up to this many; more wait their turn.
constexpr std::size_t kDraftWorkers = 4;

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

void register_ask_commands(App& app) {
    register_question_commands(app);
    auto pool = std::make_shared<TaskPool>(app, kDraftWorkers);
    app.dispatcher().register_async_handler("wa_draft", [pool](Call call, Responder respond) {
        App& owner = call.app;
        pool->post([&owner, chat_id = call.args.text("chatId"), item_id = call.args.opt_i64("itemId"),
                    instruction = call.args.text("instruction"), respond = std::move(respond)] {
            respond(run_draft(owner, chat_id, item_id, instruction));
        });
    });
}

}  // namespace quilmera
