// The outside-program runner against real programs (/bin/sh and friends).

#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/process.hpp"
#include "common/utf8.hpp"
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

TEST(Process, KeepsAtMostTheCapOfEachPipeAndDrainsTheRest) {
    // 64 MiB on each pipe: the program can only finish if everything is
    // read, and only the first 4 MiB of each are kept.
    auto run = run_process(shell("head -c 67108864 /dev/zero | tr '\\0' o & head -c 67108864 /dev/zero | tr '\\0' e >&2; "
                                 "wait; echo fini >&2"),
                           "", 60s);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->exit_code, 0);
    EXPECT_EQ(run->out, std::string(kOutputCap, 'o'));
    EXPECT_EQ(run->err, std::string(kOutputCap, 'e'));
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

// A program ends with the application, not with the thread that started
// it: a run may be handed to another thread and go on there.
TEST(Process, ARunOutlivesTheThreadThatStartedIt) {
    std::optional<ChildProcess> child;
    std::thread([&] {
        auto started = ChildProcess::start(shell("read line; echo \"$line\""));
        if (started) child.emplace(std::move(*started));
    }).join();
    ASSERT_TRUE(child);
    auto run = child->communicate("toujours là\n", 10s);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->out, "toujours là\n");
    EXPECT_EQ(run->exit_code, 0);
}

TEST(Process, StopRequestEndsTheRunAtOnce) {
    std::stop_source stop;
    stop.request_stop();
    auto started = std::chrono::steady_clock::now();
    auto run = run_process(shell("sleep 30"), "", 60s, stop.get_token());
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), kProcessStoppedText);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(ProcessStream, HandsOverEachLineAsItArrives) {
    TempDir dir;
    // The program writes its later lines only once the handler has seen
    // "un": a reader that waited for the end would hang until the bound.
    auto child = ChildProcess::start(shell("cat; printf 'un\\r\\n'; while [ ! -f seen ]; do sleep 0.02; done; "
                                           "head -c 200000 /dev/zero | tr '\\0' x; printf '\\n\\r\\nfin'",
                                           {}, dir.path()));
    ASSERT_TRUE(child.ok()) << child.error();
    std::vector<std::string> lines;
    auto end = child->stream_lines("entrée\n", 30s, [&](std::string_view line) {
        lines.emplace_back(line);
        if (line == "un") test::write_file(dir.path() / "seen", "");
        return true;
    });
    ASSERT_TRUE(end.ok()) << end.error();
    EXPECT_EQ(*end, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"entrée", "un", std::string(200000, 'x'), "", "fin"}));
}

TEST(ProcessStream, DropsALineLongerThanTheCapAndGoesOn) {
    auto child = ChildProcess::start(shell("echo avant; head -c 20000000 /dev/zero | tr '\\0' x; "
                                           "printf '\\nentre\\n'; head -c 20000000 /dev/zero | tr '\\0' y"));
    ASSERT_TRUE(child.ok()) << child.error();
    std::vector<std::string> lines;
    auto end = child->stream_lines("", 60s, [&](std::string_view line) {
        lines.emplace_back(line.substr(0, 16));
        return true;
    });
    ASSERT_TRUE(end.ok()) << end.error();
    EXPECT_EQ(*end, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"avant", "entre"}));
}

TEST(ProcessStream, EndsOnRequestOnTheBoundOrOnStopAndIgnoresAnUnreadInput) {
    // The handler wants three lines of an endless output; the unread input
    // fails to write, which does not count.
    int seen = 0;
    auto child = ChildProcess::start(shell("yes"));
    ASSERT_TRUE(child.ok());
    auto end = child->stream_lines(std::string(4 << 20, 'q'), 30s, [&](std::string_view) { return ++seen < 3; });
    ASSERT_TRUE(end.ok()) << end.error();
    EXPECT_EQ(seen, 3);

    std::vector<std::string> lines;
    auto keep = [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
    };
    auto slow = ChildProcess::start(shell("echo avant; exec sleep 30"));
    ASSERT_TRUE(slow.ok());
    auto late = slow->stream_lines("", 300ms, keep);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error(), "délai de 300 ms dépassé : processus arrêté");
    EXPECT_EQ(lines, std::vector<std::string>{"avant"});

    std::stop_source stop;
    auto stopped = ChildProcess::start(shell("echo un; exec sleep 30"));
    ASSERT_TRUE(stopped.ok());
    auto ended = stopped->stream_lines("", 30s, [&](std::string_view) {
        stop.request_stop();  // as the application closing would, from any thread
        return true;
    }, stop.get_token());
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(ended.error(), kProcessStoppedText);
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
