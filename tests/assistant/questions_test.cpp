// Questions about the conversations: the streaming run of the stand-in tool,
// the "wa-ask" events, the session and the one-question guard.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "assistant/ask_prompt.hpp"
#include "assistant/claude_fixture.hpp"
#include "assistant/questions.hpp"
#include "wa/store_fixture.hpp"

namespace quilmera {
namespace {

using namespace std::chrono_literals;

class Questions : public test::StoreFixture {
protected:
    Questions() : claude_(home_.path()) { start(); }

    // app_.wa() is dereferenced directly, so start() must already have created it.
    Wa& wa() { return *app_.wa(); }

    // The "wa-ask" payloads sent so far, then forgotten.
    std::vector<json> ask_events() {
        // take_events empties the queue, so events of other kinds are dropped too.
        std::vector<json> out;
        for (const auto& e : take_events())
            if (e["event"] == "wa-ask") out.push_back(e["payload"]);
        return out;
    }

    // Waits until the running question has given its answer or error.
    std::vector<json> wait_for_outcome() {
        std::vector<json> seen;
        // Events are collected until the last one is an answer or an error; a run that says
        // nothing returns whatever was gathered when the deadline passes.
        auto deadline = std::chrono::steady_clock::now() + 60s;  // generous: a loaded machine is slow
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto& e : ask_events()) seen.push_back(e);
            if (!seen.empty() && seen.back()["kind"] != "progress") break;
            std::this_thread::sleep_for(10ms);
        }
        return seen;
    }

    // Questions go through the shell page and answer null at once; the outcome arrives later as
    // events.
    Result<json> ask(const std::string& question) { return call("wa_ask", {{"question", question}}, "shell"); }

    test::ClaudeFixture claude_;
};

json progress() { return {{"kind", "progress"}, {"text", "Recherche dans les conversations…"}}; }

TEST_F(Questions, StreamsOneProgressPerQueryThenTheAnswerAndResumesTheSessionUntilReset) {
    // The first step's tool uses, 2, 0 and 1, add up to three queries and bring three progress
    // events.
    claude_.script({{"steps", {{{"tool_uses", {2, 0, 1}}, {"reply", "Ana a **confirmé**."}}, {{"reply", "Suite."}}}}});

    ASSERT_EQ(*ask("  Qui a confirmé ?\n"), nullptr);
    auto events = wait_for_outcome();
    EXPECT_EQ(events, (std::vector<json>{progress(), progress(), progress(),
                                         {{"kind", "answer"}, {"text", "Ana a **confirmé**."}}}));
    EXPECT_FALSE(wa().ask_running);
    // The session id from the result line is kept for the next question.
    EXPECT_EQ(*wa().ask_session.lock(), "session-0");

    ASSERT_EQ(*ask("Et ensuite ?"), nullptr);
    EXPECT_EQ(wait_for_outcome().back(), json({{"kind", "answer"}, {"text", "Suite."}}));
    // The reset forgets the session, so the next question starts a fresh one.
    ASSERT_EQ(*call("wa_ask_reset", json::object(), "shell"), nullptr);
    EXPECT_EQ(*wa().ask_session.lock(), std::nullopt);
    ASSERT_EQ(*ask("Nouveau sujet"), nullptr);
    wait_for_outcome();

    auto calls = claude_.calls();
    ASSERT_EQ(calls.size(), 3u);
    // Index 15 is the system prompt, the last of the 16 arguments when there is no resume.
    std::string system = calls[0]["argv"][15];
    EXPECT_TRUE(system.starts_with(std::string(kAskPrompt) + "\n\nMaintenant : ")) << system;
    EXPECT_TRUE(system.ends_with('.'));
    EXPECT_EQ(calls[0]["argv"], json(ask_args(system, std::nullopt)));
    // The tool's only permission is running sqlite3 read-only on suivi.db.
    EXPECT_EQ(calls[0]["argv"][8], "Bash(sqlite3 -safe -readonly suivi.db:*)");
    EXPECT_EQ(calls[0]["stdin"], "  Qui a confirmé ?\n");  // as asked, untrimmed
    EXPECT_EQ(calls[0]["cwd"], store_dir().string());
    // The second question resumes "session-0", the one the first left behind.
    EXPECT_EQ(calls[1]["argv"], json(ask_args(calls[1]["argv"][15].get<std::string>(), "session-0")));
    EXPECT_EQ(calls[2]["argv"].size(), 16u);  // no "--resume" after the reset
}

TEST_F(Questions, OnlyOneQuestionRunsAndABlankOneIsIgnored) {
    // The 800 ms sleep keeps the first question running while the others arrive.
    claude_.script({{"sleep_ms", 800}, {"reply", "fini"}});
    ASSERT_EQ(*ask("Première"), nullptr);
    auto second = ask("Deuxième");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Une question est déjà en cours.");
    // A blank question answers null without running the tool or sending any event.
    EXPECT_EQ(*ask(" \n\t "), nullptr);
    EXPECT_EQ(wait_for_outcome(), (std::vector<json>{{{"kind", "answer"}, {"text", "fini"}}}));
    EXPECT_EQ(claude_.calls().size(), 1u);
    EXPECT_EQ(*ask("Troisième"), nullptr);  // free again once answered
    wait_for_outcome();
}

TEST_F(Questions, EveryFailureEndsInOneLoggedErrorEvent) {
    struct Case {
        std::string name;
        json step;
        std::vector<json> events;
        // A session id is taken only when it is a string, even on a tool error; otherwise the
        // previous one stays.
        std::optional<std::string> session_after;  // starting from "avant"
    } cases[] = {
        {"tool error",
         {{"error", "quota dépassé"}, {"session_id", "s-err"}},
         {{{"kind", "error"}, {"text", "quota dépassé"}}},
         "s-err"},
        {"no result line",
         {{"tool_uses", {1}}, {"no_result", true}},
         {progress(), {{"kind", "error"}, {"text", "pas de réponse de Claude"}}},
         "avant"},
        {"crash before the result",
         {{"lines", {"pas du json", "[1]", R"({"type":"assistant","message":{"content":"texte"}})"}}, {"crash", true}},
         {{{"kind", "error"}, {"text", "pas de réponse de Claude"}}},
         "avant"},
        {"result without session nor text",
         {{"lines", {"{\"type\":\"result\",\"is_error\":false}"}}},
         {{{"kind", "answer"}, {"text", ""}}},
         "avant"},
        {"error mark not a boolean",
         {{"lines", {R"({"type":"result","is_error":"true","result":"ok","session_id":7})"}}},
         {{{"kind", "answer"}, {"text", "ok"}}},
         "avant"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        claude_.script(c.step);
        // The log is removed so each case sees only its own lines.
        std::filesystem::remove(home_.path() / "Library/Logs/Quilmera/web.log");
        *wa().ask_session.lock() = "avant";
        wa().ask_running = true;
        ask_run(app_, wa(), "Q");
        EXPECT_EQ(ask_events(), c.events);
        EXPECT_FALSE(wa().ask_running);
        EXPECT_EQ(*wa().ask_session.lock(), c.session_after);
        bool failed = c.events.back()["kind"] == "error";
        auto line = "[suivi] question : " + c.events.back()["text"].get<std::string>() + "\n";
        // Only an error outcome writes the "[suivi] question : " line to the web log.
        EXPECT_EQ(web_log_text().find(line) != std::string::npos, failed) << web_log_text();
    }
}

TEST_F(Questions, AMissingToolAStuckToolAndClosingTheApplication) {
    claude_.script({{"sleep_ms", 30000}, {"reply", "trop tard"}});
    // An empty stop token and a 500 ms limit end the 30 s sleep with the timeout error.
    ask_run(app_, wa(), "Q", {}, 500ms);
    EXPECT_EQ(ask_events(), (std::vector<json>{{{"kind", "error"}, {"text", "délai de 500 ms dépassé : processus arrêté"}}}));

    // Closing: the run ends at once and nothing more is said to the page.
    std::stop_source closing;
    std::thread asker([&] { ask_run(app_, wa(), "Q", closing.get_token()); });
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (claude_.calls().size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    closing.request_stop();
    asker.join();
    // A stopped run sends no event at all, not even an error.
    EXPECT_TRUE(ask_events().empty());
    EXPECT_FALSE(wa().ask_running);

    std::filesystem::remove(home_.path() / ".local/bin/claude");
    // With the fixture gone, find_claude falls back to the bare name.
    ASSERT_EQ(find_claude(), "claude");  // the machine's own is never looked for
    test::ScopedEnv no_path("PATH", "/nonexistent");
    // A PATH pointing at a folder that does not exist leaves the bare name unresolved.
    ask_run(app_, wa(), "Q");
    auto events = ask_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["kind"], "error");
    EXPECT_TRUE(events[0]["text"].get<std::string>().starts_with("claude introuvable : ")) << events[0];
    // The "claude introuvable" error is also written to the web log.
    EXPECT_NE(web_log_text().find("[suivi] question : claude introuvable : "), std::string::npos);
}

}  // namespace
}  // namespace quilmera
