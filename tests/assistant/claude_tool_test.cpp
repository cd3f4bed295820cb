// Locating and running the assistant tool, against the stand-in program.

#include <chrono>

#include <gtest/gtest.h>

#include "assistant/claude_tool.hpp"
#include "assistant/claude_fixture.hpp"
#include "assistant/tool_folders.hpp"
#include "support/process_state.hpp"
#include "support/temp_dir.hpp"

namespace quilmera {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::ClaudeHome;
using test::TempDir;

// The candidates are, in order: the home's .local/bin, each tool folder, then the home's
// .claude/local.
TEST(FindClaude, TriesTheFourPlacesInOrderFollowingLinks) {
    {
        test::ScopedToolFolders fixed(std::nullopt);  // as the program ships
        EXPECT_EQ(claude_candidates("/"),
                  (std::vector<std::string>{"/.local/bin/claude", "/opt/homebrew/bin/claude", "/usr/local/bin/claude",
                                            "/.claude/local/claude"}));
        // A trailing slash on the home folder does not double the separator: "/home/a/" and
        // "/home/a" give the same paths.
        EXPECT_EQ(claude_candidates("/home/a/")[0], "/home/a/.local/bin/claude");
        EXPECT_EQ(claude_candidates("/home/a")[3], "/home/a/.claude/local/claude");
        // /usr/bin is among the shipped tool folders but is not one of claude's candidates.
        EXPECT_EQ(tool_folders(), (std::vector<fs::path>{"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"}));
    }
    {
        // A test build's folders stand in for the fixed ones of every tool.
        test::ScopedToolFolders given(std::vector<fs::path>{"/t1", "/t2"});
        // The given folders take the middle places, and the two home-relative places keep the
        // first and last positions.
        EXPECT_EQ(claude_candidates("/home/a"),
                  (std::vector<std::string>{"/home/a/.local/bin/claude", "/t1/claude", "/t2/claude",
                                            "/home/a/.claude/local/claude"}));
        EXPECT_EQ(tool_folders(), (std::vector<fs::path>{"/t1", "/t2"}));
    }
    // The variable is split on ':' and empty pieces are dropped, so "::/a:" gives only /a, a space
    // inside a piece stays, and unset and empty both give no folders.
    for (const auto& [text, folders] : std::vector<std::pair<const char*, std::vector<fs::path>>>{
             {nullptr, {}}, {"", {}}, {"/a", {"/a"}}, {"/a:/b c", {"/a", "/b c"}}, {"::/a:", {"/a"}}}) {
        test::ScopedEnv env(kTestToolFoldersVariable, text);
        EXPECT_EQ(test_tool_folders_from_environment(), folders) << (text ? text : "(unset)");
    }

    // The unit tests have no tool folder: the machine's own claude is never
    // found.
    TempDir home;
    // When no candidate exists, the bare name "claude" comes back.
    EXPECT_EQ(find_claude_under(home.path().string()), "claude");
    fs::create_directories(home.path() / ".claude/local/claude");  // any kind of entry counts
    fs::create_directories(home.path() / ".local/bin");
    fs::create_symlink(home.path() / "nowhere", home.path() / ".local/bin/claude");  // dangling: skipped
    // The first place is a dangling link, so the search falls through to the directory at the
    // fourth place.
    EXPECT_EQ(find_claude_under(home.path().string()), (home.path() / ".claude/local/claude").string());
    test::write_file(home.path() / "nowhere", "");
    // Once the link's target exists, the first place resolves and, being earlier, wins over the
    // fourth.
    EXPECT_EQ(find_claude_under(home.path().string()), (home.path() / ".local/bin/claude").string());
}

TEST(RunClaude, StartsTheToolWithTheOneShotCommandLine) {
    ClaudeHome home;
    TempDir work;
    home.fixture().script({{"reply", "\n\n  la réponse  \n\n"}});
    auto reply = run_claude(work.path(), "Système\nsur deux lignes", "Entrée é\n");
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, "\n\n  la réponse  \n\n");  // whole and untrimmed

    auto calls = home.fixture().calls();
    ASSERT_EQ(calls.size(), 1u);
    // This is the one-shot command line: print mode, a model with a fallback, no setting sources,
    // an empty tool list, no saved session and JSON output, with the system prompt as the last
    // argument; the input goes on stdin.
    EXPECT_EQ(calls[0]["argv"], json({"-p", "--model", "haiku", "--fallback-model", "sonnet", "--setting-sources", "",
                                      "--tools", "", "--no-session-persistence", "--output-format", "json",
                                      "--system-prompt", "Système\nsur deux lignes"}));
    EXPECT_EQ(calls[0]["cwd"], work.path().string());
    EXPECT_EQ(calls[0]["stdin"], "Entrée é\n");
}

// Output that cannot be read is reported as the prefix, then stderr, then stdout, cut to 300
// characters: 10 E's and then 290 of the 400 x's. An error result is cut the same way: 600 bytes
// of two-byte é are 300 characters.
TEST(RunClaude, ReadsEveryKindOfOutput) {
    ClaudeHome home;
    TempDir work;
    std::string long_result;
    for (int i = 0; i < 400; ++i) long_result += "é";  // counted in characters, not bytes
    struct Case {
        json step;
        bool ok;
        std::string text;
    } cases[] = {
        {{{"stdout", ""}, {"stderr", "panne réseau"}}, false, "réponse illisible : panne réseau"},
        {{{"stdout", std::string(400, 'x')}, {"stderr", std::string(10, 'E')}},
         false,
         "réponse illisible : " + std::string(10, 'E') + std::string(290, 'x')},
        {{{"stdout", "{\"result\": 1} trailing"}}, false, "réponse illisible : {\"result\": 1} trailing"},
        {{{"stdout", ""}, {"crash", true}}, false, "réponse illisible : "},
        {{{"json", {{"is_error", true}}}}, false, "erreur Claude"},
        {{{"json", {{"is_error", true}, {"result", 3}}}}, false, "erreur Claude"},
        {{{"error", long_result}}, false, long_result.substr(0, 600)},
        {{{"json", {{"is_error", "true"}, {"result", "ok"}}}}, true, "ok"},
        {{{"json", {1}}}, true, ""},
        {{{"json", {{"result", 12}}}}, true, ""},
        {{{"stdout", "  \n{\"result\":\"fin\"}\n\n"}, {"exit", 7}}, true, "fin"},  // exit status ignored
        {{{"stdout", "{\"result\":\"a\xFF\"}"}}, true, "a\xEF\xBF\xBD"},  // invalid UTF-8 replaced
    };
    // All steps are scripted at once, so the n-th run_claude call below gets the n-th step.
    json steps = json::array();
    for (const auto& c : cases) steps.push_back(c.step);
    home.fixture().script({{"steps", steps}});
    for (const auto& c : cases) {
        auto reply = run_claude(work.path(), "s", "i");
        EXPECT_EQ(reply.ok(), c.ok) << c.step;
        EXPECT_EQ(reply.ok() ? *reply : reply.error(), c.text) << c.step;
    }
}

// With an empty HOME and PATH pointing at an empty folder, there is nothing to start.
TEST(RunClaude, MissingToolAndStuckToolGiveFrenchErrors) {
    TempDir home, empty_path, work;
    {
        test::ScopedEnv home_env("HOME", home.path().c_str());
        test::ScopedEnv path_env("PATH", empty_path.path().c_str());
        auto missing = run_claude(work.path(), "s", "i");
        ASSERT_FALSE(missing.ok());
        EXPECT_TRUE(missing.error().starts_with("claude introuvable : ")) << missing.error();
    }

    ClaudeHome tool;
    // The tool sleeps 30 s and starts a child that also sleeps 30 s, so the 500 ms limit must stop
    // both, well inside the 10 s bound.
    tool.fixture().script({{"sleep_ms", 30000}, {"sleeper_ms", 30000}});
    auto started = std::chrono::steady_clock::now();
    auto stuck = run_claude(work.path(), "s", "i", 500ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    ASSERT_FALSE(stuck.ok());
    EXPECT_EQ(stuck.error(), "délai de 500 ms dépassé : processus arrêté");
    // The tool's own child is gone too.
    auto calls = tool.fixture().calls();
    ASSERT_EQ(calls.size(), 1u);
    // The child's pid comes from the call record, so the check covers the child and not only the
    // tool.
    int sleeper = calls[0]["sleeper_pid"];
    EXPECT_TRUE(test::wait_until_gone(sleeper));
    // Without an explicit limit, run_claude allows ten minutes.
    EXPECT_EQ(kClaudeTimeLimit, std::chrono::minutes(10));
}

// Only the span from the first '{' to the last '}' is parsed, so a '}' inside a string still
// works.
TEST(ExtractJsonObject, TakesTheSpanFromFirstOpenToLastCloseBrace) {
    EXPECT_EQ(extract_json_object("Voici : {\"a\": {\"b\": 1}} et voilà."), json({{"a", {{"b", 1}}}}));
    EXPECT_EQ(extract_json_object("```json\n{\"x\": \"}\"}\n```"), json({{"x", "}"}}));
    // A close brace before the first open brace gives no span.
    EXPECT_EQ(extract_json_object("fin } puis {"), std::nullopt);
    // Two objects make one span that is not valid JSON, so the result is nullopt.
    EXPECT_EQ(extract_json_object("{\"a\":1} et {\"b\":2}"), std::nullopt);
    EXPECT_EQ(extract_json_object("aucun objet"), std::nullopt);
    EXPECT_EQ(extract_json_object("{ seul"), std::nullopt);
    EXPECT_EQ(extract_json_object("{pas du json}"), std::nullopt);
}

}  // namespace
}  // namespace quilmera
