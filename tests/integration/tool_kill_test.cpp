// The application killed with SIGKILL while the assistant tool answers a
// question: the tool, and what the tool itself started, end with it.

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "assistant/claude_fixture.hpp"
#include "common/glib_ptr.hpp"
#include "common/json.hpp"
#include "support/process_state.hpp"
#include "support/temp_dir.hpp"

namespace quilmera {
namespace {

// SIGKILL ends the host without running any of its code. The assistant tool and the helper it
// started must still stop on their own.
TEST(ToolKill, TheAssistantToolAndItsHelpersEndWithTheApplication) {
    test::TempDir home;
    test::ClaudeFixture claude(home.path());
    claude.script({{"sleep_ms", 600000}, {"sleeper_ms", 600000}});

    // stdin is a pipe so the test can send a command line. Output is discarded.
    auto launcher = GObjectPtr<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
        G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
    g_subprocess_launcher_setenv(launcher.get(), "HOME", home.path().c_str(), TRUE);
    GError* error = nullptr;
    auto host = GObjectPtr<GSubprocess>::adopt(g_subprocess_launcher_spawn(launcher.get(), &error, QUILMERA_HOST_BIN, nullptr));
    ASSERT_TRUE(host) << gerror_text(error);
    // The host reads one JSON command per line, so the trailing newline is needed.
    std::string line =
        dump_json(json{{"id", 1}, {"cmd", "wa_ask"}, {"args", {{"question", "Qui attend une réponse ?"}}}}) + "\n";
    ASSERT_TRUE(g_output_stream_write_all(g_subprocess_get_stdin_pipe(host.get()), line.data(), line.size(), nullptr,
                                          nullptr, nullptr));

    // The tool records its run once it has read the question.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The fixture is polled every 20 ms for up to 60 seconds until the tool has recorded its call.
    while (claude.calls().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto calls = claude.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The recorded call carries the process ids of the tool and of its helper.
    int tool = calls[0]["pid"], helper = calls[0]["sleeper_pid"];
    ASSERT_TRUE(test::process_running(tool));
    ASSERT_TRUE(test::process_running(helper));

    g_subprocess_send_signal(host.get(), SIGKILL);
    ASSERT_TRUE(g_subprocess_wait(host.get(), nullptr, nullptr));
    EXPECT_TRUE(test::wait_until_gone(tool, std::chrono::seconds(10)));
    EXPECT_TRUE(test::wait_until_gone(helper, std::chrono::seconds(10)));
    // Anything still alive after the checks is killed so the test leaves no sleepers behind.
    for (int pid : {tool, helper})
        if (test::process_running(pid)) ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace quilmera
