// Terminal sessions driven through the headless host with the real login
// shell, exactly as the shell page's terminal tabs use them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "pty/pty_reader.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

namespace quilmera {
namespace {

using test::HostRun;
using test::run_host;
using test::TempDir;

const std::string kNotice(kPtyEndNotice);

// A home folder for the session shell. Its one startup file fixes PATH, so
// whether the assistant tool is installed on this machine does not matter
// (with `claude` the stand-in tool is on that PATH), and numbers the prompt
// by the shell's history, so that a test can wait for the n-th one.
class ShellHome {
public:
    explicit ShellHome(bool with_claude = false) {
        auto bin = dir_.path() / "bin";
        std::filesystem::create_directory(bin);
        if (with_claude)
            std::filesystem::create_symlink(std::filesystem::path(QUILMERA_FIXTURES_DIR) / "claude_terminal",
                                            bin / "claude");
        test::write_file(dir_.path() / ".zlogin", "path=(" + bin.string() + " /usr/bin /bin)\nPS1='prompt-%h> '\n");
    }
    const std::filesystem::path& path() const { return dir_.path(); }
    std::string str() const { return dir_.path().string(); }

private:
    TempDir dir_;
};

// Input lines get their ids from their position (the first is 1).
HostRun run_lines(const ShellHome& home, std::vector<json> lines,
                  const std::map<std::string, std::string>& env = {}) {
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i]["id"] = i + 1;
    return run_host(home.path(), lines, env);
}

json spawn(int tab, const std::string& cwd, int channel, int cols = 80, int rows = 24) {
    return {{"cmd", "pty_spawn"},
            {"args",
             {{"id", tab},
              {"cwd", cwd},
              {"cols", cols},
              {"rows", rows},
              {"onData", "__CHANNEL__:" + std::to_string(channel)}}}};
}
json type(int tab, const std::string& data) {
    return {{"cmd", "pty_write"}, {"args", {{"id", tab}, {"data", data}}}};
}
json resize(int tab, int cols, int rows) {
    return {{"cmd", "pty_resize"}, {"args", {{"id", tab}, {"cols", cols}, {"rows", rows}}}};
}
json kill(int tab) { return {{"cmd", "pty_kill"}, {"args", {{"id", tab}}}}; }
// Waits until the channel has carried `text` (the shell's answer to what was
// typed): a busy machine only makes it come later.
json until_shown(int channel, const std::string& text) { return {{"until_channel", channel}, {"contains", text}}; }
// Waits until the shell shows its n-th prompt, ready for the n-th line: a
// line typed before is echoed by the terminal wherever the output then
// stands (between the launcher's lines, before the shell has started).
json until_prompt(int channel, int n = 1) { return until_shown(channel, "prompt-" + std::to_string(n) + "> "); }

std::vector<std::string> messages(const HostRun& run, int channel) {
    std::vector<std::string> out;
    for (const auto& line : run.lines)
        if (line.is_object() && line.value("channel", -1) == channel) out.push_back(line["message"]);
    return out;
}

std::string stream(const HostRun& run, int channel) {
    std::string all;
    for (const auto& m : messages(run, channel)) all += m;
    return all;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void expect_every_command_answered_null(const HostRun& run) {
    for (const auto& line : run.lines)
        if (line.is_object() && line.contains("id")) {
            EXPECT_EQ(line.value("ok", json("missing")), nullptr) << line;
        }
}

TEST(TerminalSessions, StreamTypedInputAndOutputInTheChosenFolder) {
    ShellHome home;
    std::filesystem::create_directory(home.path() / "projet");
    auto run = run_lines(
        home,
        {
            spawn(1, home.str() + "/projet", 7),
            until_prompt(7),
            type(1, "echo \"R=$((6*7)) $PWD|$LANG|$TERM|$COLORTERM|$TERM_PROGRAM\"; stty size\r"),
            until_shown(7, "\r\n24 80\r\n"),
            until_prompt(7, 2),
            resize(1, 100, 30),
            type(1, "stty size\r"),
            // An id that names no session is no error.
            type(99, "x"),
            resize(99, 10, 10),
            kill(99),
            until_shown(7, "\r\n30 100\r\n"),
            kill(1),
            until_shown(7, kNotice),
        },
        {{"LANG", "de_DE.UTF-8"}});
    EXPECT_EQ(run.exit_code, 0);
    expect_every_command_answered_null(run);

    std::string out = stream(run, 7);
    EXPECT_TRUE(contains(out, "Claude Code n’est pas installé sur ce Mac.\r\n"
                              "Installe-le avec :  npm install -g @anthropic-ai/claude-code\r\n"
                              "puis rouvre un onglet.\r\n"))
        << out;
    EXPECT_TRUE(contains(out, "echo \"R=$((6*7))")) << out;  // what was typed comes back
    EXPECT_TRUE(contains(out, "R=42 " + home.str() + "/projet|de_DE.UTF-8|xterm-256color|truecolor|Quilmera\r\n"))
        << out;
    EXPECT_TRUE(contains(out, "\r\n24 80\r\n")) << out;
    EXPECT_TRUE(contains(out, "\r\n30 100\r\n")) << out;
    EXPECT_EQ(messages(run, 7).back(), kNotice);
}

TEST(TerminalSessions, OutputArrivesAsWholeCharactersAndExitSendsTheEndNotice) {
    ShellHome home;
    auto run = run_lines(home, {
                                         spawn(1, home.str(), 7),
                                         until_prompt(7),
                                         // "é" is written as two bytes half a second apart.
                                         type(1, "printf 'X1\\xc3'; sleep 0.5; printf '\\xa9b P\\xffQ\\n'\r"),
                                         until_shown(7, "b P\xEF\xBF\xBDQ\r\n"),
                                         until_prompt(7, 2),
                                         type(1, "exit\r"),
                                         until_shown(7, kNotice),
                                         type(1, "late\r"),
                                         kill(1),
                                     });
    EXPECT_EQ(run.exit_code, 0);
    auto msgs = messages(run, 7);
    ASSERT_FALSE(msgs.empty());
    std::string out = stream(run, 7);

    EXPECT_TRUE(std::any_of(msgs.begin(), msgs.end(), [](const std::string& m) { return m.ends_with("X1"); }))
        << "the bytes before the cut character come first, on their own";
    EXPECT_TRUE(contains(out, "X1éb P\xEF\xBF\xBDQ\r\n")) << out;
    EXPECT_EQ(std::count_if(msgs.begin(), msgs.end(), [](const std::string& m) { return contains(m, "\xEF\xBF\xBD"); }),
              1);

    EXPECT_EQ(kNotice.size(), 31u);
    EXPECT_EQ(msgs.back(), kNotice);
    EXPECT_EQ(std::count(msgs.begin(), msgs.end(), kNotice), 1);
    // Writing to a session whose shell has ended: null or an error text, never a crash.
    auto late = run.answer(8);
    ASSERT_TRUE(late);
    EXPECT_TRUE(late->contains("ok") ? late->at("ok").is_null() : late->at("err").is_string()) << *late;
    EXPECT_EQ(run.answer(9)->at("ok"), nullptr);
}

TEST(TerminalSessions, EndedSessionsLeaveNoProcessAndAReusedIdLeavesTheEarlierOneRunning) {
    ShellHome home;
    auto run = run_lines(
        home,
        {
            spawn(1, home.str(), 1),
            spawn(2, "", 2, 0, 0),  // no folder, no size
            spawn(3, home.str() + "/missing", 3),
            until_prompt(1),
            type(1, "trap '' HUP; echo $$ > ~/hup.pid; echo TRAPPED\r"),
            until_prompt(2),
            type(2, "exit\r"),
            until_prompt(3),
            type(3, "sleep 1; echo SURVIVED-$((1+1))\r"),
            spawn(3, home.str(), 4),
            until_shown(1, "TRAPPED\r\n"),
            kill(1),  // ignores SIGHUP: ended with SIGKILL
            until_shown(1, kNotice),
            spawn(5, home.str(), 5),
            until_prompt(5),
            type(5,
                 "kill -0 $(<~/hup.pid) 2>/dev/null && echo HUP-ALIVE || echo HUP-GONE; "
                 "echo ZOMBIES=$(ps -o stat= --ppid $PPID | grep -c Z); echo PROBE-$((2*5))\r"),
            until_shown(5, "PROBE-10\r\n"),
            until_shown(2, kNotice),
            until_shown(3, "SURVIVED-2\r\n"),
            kill(3),
            kill(5),
        });
    EXPECT_EQ(run.exit_code, 0);
    expect_every_command_answered_null(run);

    EXPECT_TRUE(contains(stream(run, 1), "TRAPPED\r\n")) << stream(run, 1);
    EXPECT_EQ(messages(run, 1).back(), kNotice);
    EXPECT_EQ(messages(run, 2).back(), kNotice);
    std::string probe = stream(run, 5);
    EXPECT_TRUE(contains(probe, "HUP-GONE\r\n")) << probe;
    EXPECT_TRUE(contains(probe, "ZOMBIES=0\r\n")) << probe;

    // The first session under id 3 kept running and streaming to its own channel.
    EXPECT_TRUE(contains(stream(run, 3), "SURVIVED-2\r\n")) << stream(run, 3);
    EXPECT_EQ(messages(run, 4).back(), kNotice);
}

TEST(TerminalSessions, LauncherResumesTheToolThenStartsAFreshOneAndTheShellStays) {
    ShellHome home(/*with_claude=*/true);
    auto run = run_lines(home, {
                                         spawn(1, home.str(), 7),
                                         until_prompt(7),
                                         type(1, "echo AFTER-$((2*3))\r"),
                                         until_shown(7, "AFTER-6\r\n"),
                                         kill(1),
                                     });
    std::string out = stream(run, 7);
    EXPECT_TRUE(contains(out, "claude-terminal --continue\r\nclaude-terminal\r\n")) << out;
    EXPECT_FALSE(contains(out, "n’est pas installé")) << out;
    EXPECT_TRUE(contains(out, "AFTER-6\r\n")) << out;
}

}  // namespace
}  // namespace quilmera
