// The pseudo-terminal facility in process: where the program starts, the
// terminal size, start failures, the ending sequence and reaping, and the
// output pump.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "pty/pty_process.hpp"
#include "pty/pty_reader.hpp"
#include "support/temp_dir.hpp"

namespace quilmera {
namespace {

using test::TempDir;
using Clock = std::chrono::steady_clock;

PtyCommand sh(const std::string& script, const std::string& cwd, const std::string& home) {
    return PtyCommand{"/bin/sh", {"-c", script}, cwd, {"HOME=" + home, "PATH=/usr/bin:/bin"}};
}

// Reads the master until `marker` shows up or the output ends.
std::string read_output(int fd, const std::string& marker = "") {
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (!marker.empty() && out.find(marker) != std::string::npos) break;
    }
    return out;
}

// True when this process has no child left, running or zombie.
bool no_children_left() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

TEST(PtyProcess, StartsInTheFolderOrElseInHome) {
    TempDir dir;
    test::write_file(dir.path() / "file", "x");
    const std::string home = dir.path().string();
    struct Case {
        std::string cwd;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {home + "/sub", home + "/sub"},
        {home + "/missing", home},
        {home + "/file", home},
        {"", home},
    };
    std::filesystem::create_directory(dir.path() / "sub");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cwd);
        auto pty = spawn_on_pty(sh("pwd", c.cwd, home), {24, 80});
        ASSERT_TRUE(pty) << pty.error();
        EXPECT_EQ(read_output(pty->reader.get()), c.expected + "\r\n");
        pty->child.wait_and_reap();
    }
    EXPECT_TRUE(no_children_left());
}

TEST(PtyProcess, TerminalHasTheSizeGivenAndFollowsResizes) {
    TempDir dir;
    auto pty = spawn_on_pty(sh("stty size; read line; stty size", "", dir.path().string()), {24, 80});
    ASSERT_TRUE(pty) << pty.error();
    EXPECT_EQ(read_output(pty->reader.get(), "\n"), "24 80\r\n");
    ASSERT_TRUE(resize_pty(pty->master.get(), {0, 0}));
    ASSERT_TRUE(resize_pty(pty->master.get(), {30, 100}));
    ASSERT_TRUE(write_all(pty->writer.get(), "go\n"));
    EXPECT_EQ(read_output(pty->reader.get()), "go\r\n30 100\r\n");
    pty->child.wait_and_reap();
}

TEST(PtyProcess, StartFailureIsReportedAndLeavesNoChild) {
    TempDir dir;
    auto pty = spawn_on_pty(PtyCommand{"/nonexistent/zsh", {}, "", {}}, {24, 80});
    ASSERT_FALSE(pty);
    EXPECT_EQ(pty.error(), "lancement de /nonexistent/zsh impossible : No such file or directory");
    EXPECT_TRUE(no_children_left());
}

TEST(PtyProcess, EndingGivesHangupThenKillAfterTheGracePeriod) {
    TempDir dir;
    struct Case {
        const char* script;
        Ending expected;
    };
    const std::vector<Case> cases = {
        {"echo ready; exec sleep 30", Ending::AfterHangup},
        {"trap '' HUP; echo ready; exec sleep 30", Ending::Killed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto pty = spawn_on_pty(sh(c.script, "", dir.path().string()), {24, 80});
        ASSERT_TRUE(pty) << pty.error();
        ASSERT_NE(read_output(pty->reader.get(), "ready").find("ready"), std::string::npos);
        auto start = Clock::now();
        auto ending = pty->child.end();
        auto elapsed = Clock::now() - start;
        ASSERT_TRUE(ending) << ending.error();
        EXPECT_EQ(*ending, c.expected);
        // SIGKILL only after five checks 50 ms apart; a hung ending would not return.
        if (c.expected == Ending::Killed) {
            EXPECT_GE(elapsed, std::chrono::milliseconds(200));
        }
        EXPECT_LT(elapsed, std::chrono::seconds(2));
        EXPECT_TRUE(no_children_left());  // reaped by the ending itself
        // A second holder waiting for it afterwards returns at once.
        pty->child.wait_and_reap();
    }
}

TEST(PtyReader, PumpStopsWhenThePageDropsTheChannelAndAlwaysEndsWithTheNotice) {
    struct Case {
        const char* name;
        std::string input;
        bool accept;  // what the page answers to the first message
        std::vector<std::string> sent;
    };
    const std::string notice(kPtyEndNotice);
    const std::vector<Case> cases = {
        {"dropped channel", "first", false, {"first", notice}},
        {"unfinished character at the end is dropped", "ok\xC3", true, {"ok", notice}},
        {"nothing read", "", true, {notice}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        UniqueFd read_end(fds[0]), write_end(fds[1]);
        ASSERT_TRUE(write_all(write_end.get(), c.input));
        if (c.accept) write_end.reset();  // else the pump would block on an open pipe
        std::vector<std::string> sent;
        pump_output(read_end.get(), [&](const std::string& text) {
            sent.push_back(text);
            return c.accept;
        });
        EXPECT_EQ(sent, c.sent);
    }
}

}  // namespace
}  // namespace quilmera
