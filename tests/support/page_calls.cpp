/*
 * Runs a page call through App::handle_page_call and keeps the answer only if its callback ran
 * before that call returned.
 */
#include "support/page_calls.hpp"

#include <optional>

#include "main/app.hpp"

namespace quilmera::test {

Result<json> answer_now(App& app, const PageCall& call) {
    std::optional<Result<json>> answer;
    app.handle_page_call(call, [&](Result<json> r) { answer = std::move(r); });
    if (!answer) return Err{"no answer"};
    return std::move(*answer);
}

}  // namespace quilmera::test
