/*
 * wa_ask claims Wa.ask_running and spawns ask_run, which builds the command line with ask_args,
 * feeds the tool's stream to read_stream_line, then clears the flag and emits one event. Each
 * result line's session id lands in Wa.ask_session, so the next question resumes it until
 * wa_ask_reset clears it.
 */
#include "assistant/questions.hpp"

#include <array>

#include <fmt/format.h>

#include "assistant/ask_prompt.hpp"
#include "assistant/json_fields.hpp"
#include "common/white_space.hpp"
#include "common/utf8.hpp"
#include "common/web_log.hpp"
#include "main/app.hpp"
#include "main/events.hpp"
#include "wa/clock.hpp"
#include "wa/store_log.hpp"

namespace quilmera {

namespace {

void emit_ask(App& app, std::string_view kind, std::string_view text) {
    (void)emit_json_to_shell(app, "wa-ask", json{{"kind", std::string(kind)}, {"text", std::string(text)}});
}

// What the stream said so far that matters: the last "result" line.
struct AskReply {
    bool seen = false;
    std::string answer;
    bool is_error = false;
};

// Reads one line of the stream; false to stop reading.
bool read_stream_line(App& app, Wa& wa, std::string_view line, AskReply& reply) {
    // A line that is not UTF-8 stops the reading; a result seen before it is kept.
    if (!utf8_valid(line)) return false;
    // Parsed without exceptions: a malformed line gives a discarded value, which has no "type" and
    // is skipped.
    json value = json::parse(line, nullptr, false);
    auto type = text_member(value, "type");
    if (!type) return true;

    if (*type == "assistant") {
        const json* message = member(value, "message");
        const json* content = message ? list_member(*message, "content") : nullptr;
        if (!content) return true;
        for (const auto& element : *content) {
            // One progress event per tool_use element, so a message with two queries gives two.
            if (text_member(element, "type") == "tool_use") emit_ask(app, "progress", kAskProgressText);
        }
    } else if (*type == "result") {
        // Stored at once, so even an error result leaves a session the next question resumes.
        if (auto session = text_member(value, "session_id")) *wa.ask_session.lock() = std::move(*session);
        reply.seen = true;
        // Each result line overwrites the previous one, so the last wins; a missing text reads as
        // empty.
        reply.answer = text_member(value, "result").value_or("");
        reply.is_error = flag_member(value, "is_error");
    }
    return true;
}

struct AskArgs {
    std::string question;
    static constexpr auto keys() { return std::array{arg<&AskArgs::question>("question")}; }
};

Result<json> wa_ask(const Call& call, const AskArgs& args) {
    const std::string& question = args.question;
    // A blank question is accepted with no run and no event.
    if (is_blank(question)) return json(nullptr);
    auto wa = TRY(require_store(call.app));
    // exchange sets the flag and returns its old value, so a second question while one runs is
    // refused; ask_run clears it on every path.
    if (wa->ask_running.exchange(true)) return Err{std::string(kAskBusy)};
    App& app = call.app;
    // The thread holds its own copies of the store pointer and the question; `app` is taken by
    // reference.
    app.spawn([&app, wa, question](std::stop_token stop) { ask_run(app, *wa, question, stop); });
    return json(nullptr);
}

Result<json> wa_ask_reset(const Call& call) {
    auto wa = TRY(require_store(call.app));
    wa->ask_session.lock()->reset();
    return json(nullptr);
}

}  // namespace

std::vector<std::string> ask_args(std::string_view system, const std::optional<std::string>& session) {
    std::vector<std::string> args = {"-p",
                                     "--model",
                                     "haiku",
                                     "--setting-sources",
                                     "",
                                     "--tools",
                                     "Bash",
                                     "--allowedTools",
                                     "Bash(sqlite3 -safe -readonly suivi.db:*)",
                                     "--permission-mode",
                                     "default",
                                     "--output-format",
                                     "stream-json",
                                     "--verbose",
                                     "--system-prompt",
                                     std::string(system)};
    if (session) {
        args.push_back("--resume");
        args.push_back(*session);
    }
    return args;
}

void ask_run(App& app, Wa& wa, const std::string& question, std::stop_token stop, std::chrono::milliseconds limit) {
    std::string system = fmt::format("{}\n\nMaintenant : {}.", kAskPrompt, now_french());
    // Copied under the lock, which is released before the long run.
    std::optional<std::string> session = *wa.ask_session.lock();

    Result<std::string> outcome = Err{"pas de réponse de Claude"};
    auto child = start_claude(ask_args(system, session), wa.dir, true);
    if (!child) {
        outcome = Err{child.error()};
    } else {
        AskReply reply;
        auto end = child->stream_lines(
            question, limit, [&](std::string_view line) { return read_stream_line(app, wa, line, reply); }, stop);
        // Only a failed stream under a stop request ends silently; a stop after a complete run
        // still reports.
        if (!end && stop.stop_requested()) {
            wa.ask_running = false;
            return;
        }
        // A run ended by its time bound keeps a result it had already given.
        if (!reply.seen) outcome = Err{end ? std::string("pas de réponse de Claude") : end.error()};
        else if (reply.is_error) outcome = Err{reply.answer};
        else outcome = reply.answer;
    }

    // Cleared before the event, so a page asking again on hearing the answer is not refused.
    wa.ask_running = false;
    if (!outcome) {
        web_log(kStoreLogTag, fmt::format("question : {}", outcome.error()));
        emit_ask(app, "error", outcome.error());
    } else {
        emit_ask(app, "answer", *outcome);
    }
}

std::vector<Command> question_commands() {
    return {
        command<AskArgs>("wa_ask", {Capability::ShellPage}, wa_ask),
        command<NoArgs>("wa_ask_reset", {Capability::ShellPage}, wa_ask_reset),
    };
}

}  // namespace quilmera
