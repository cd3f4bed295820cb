// The outside-program runner against real programs (/bin/sh and friends).

#include <signal.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "common/process.hpp"
#include "support/process_state.hpp"
#include "support/temp_dir.hpp"

namespace quilmera {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

ProcessSpec shell(std::string script, std::vector<std::string> args = {}, std::filesystem::path cwd = {}) {
    ProcessSpec spec{"/bin/sh", {"-c", std::move(script), "sh"}, std::move(cwd)};
    for (auto& a : args) spec.args.push_back(std::move(a));
    return spec;
}

TEST(Process, PassesArgvFolderEnvironmentAndInputAndReportsEverything) {
    TempDir dir;
    test::ScopedEnv env("QUILMERA_PROCESS_TEST", "hérité");
    auto run = run_process(
        shell("pwd; printf '%s|' \"$@\"; printf '%s|' \"$QUILMERA_PROCESS_TEST\"; cat; echo oups >&2; exit 3",
              {"a", "", "b c"}, dir.path()),
        "entrée\n", 10s);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->out, dir.path().string() + "\na||b c|hérité|entrée\n");
    EXPECT_EQ(run->err, "oups\n");
    EXPECT_EQ(run->exit_code, 3);

    auto killed = run_process(shell("kill -9 $$"), "", 10s);
    ASSERT_TRUE(killed.ok());
    EXPECT_EQ(killed->exit_code, std::nullopt);
}

TEST(Process, DrainsBothPipesWhileWritingTheInput) {
    // The program fills standard error before it reads anything and echoes
    // its input afterwards: a runner that handled the pipes one after the
    // other would block until the time bound.
    std::string input(1 << 20, 'i');
    auto run = run_process(shell("head -c 1048576 /dev/zero | tr '\\0' e >&2; cat"), input, 30s);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->out, input);
    EXPECT_EQ(run->err, std::string(1 << 20, 'e'));
}

TEST(Process, TimeBoundKillsTheWholeGroupAndSaysSoInFrench) {
    TempDir dir;
    auto pid_file = dir.path() / "pid";
    auto started = std::chrono::steady_clock::now();
    // The helper in the background keeps the output pipe open after its
    // parent is gone; only killing the group ends the run.
    auto run = run_process(shell("sleep 30 & echo $! > pid; wait", {}, dir.path()), "", 300ms);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), "délai de 300 ms dépassé : processus arrêté");
    EXPECT_LT(took, 5s);
    int helper = std::stoi(test::read_file(pid_file));
    EXPECT_TRUE(test::wait_until_gone(helper));

    EXPECT_EQ(timeout_error_text(std::chrono::minutes(10)), "délai de 10 min dépassé : processus arrêté");
    EXPECT_EQ(timeout_error_text(3s), "délai de 3 s dépassé : processus arrêté");
}

TEST(Process, StartAndWriteFailuresComeBackAsSystemTexts) {
    EXPECT_FALSE(ChildProcess::start({"/nonexistent/program", {}, {}}).ok());
    EXPECT_FALSE(ChildProcess::start({"/bin/true", {}, "/nonexistent/folder"}).ok());

    // A program that leaves without reading: the write fails with EPIPE,
    // which must not end the calling process.
    auto run = run_process(shell("exit 0"), std::string(4 << 20, 'x'), 10s);
    ASSERT_FALSE(run.ok());
    EXPECT_FALSE(run.error().empty());
}

TEST(Process, LossyDecodingReplacesEachMaximalInvalidPart) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes, text;
    } cases[] = {
        {"abc é € 😀", "abc é € 😀"},
        {"a\xFF" "b", "a" + fffd + "b"},
        {"\xE2\x82", fffd},                  // truncated sequence: one replacement
        {"\xE2\x82" "a", fffd + "a"},
        {"\xC0\xAF", fffd + fffd},           // overlong lead
        {"\xED\xA0\x80", fffd + fffd + fffd},  // surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace quilmera
