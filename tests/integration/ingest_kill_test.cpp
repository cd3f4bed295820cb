// A host killed with SIGKILL in the middle of a large ingest: the database
// must reopen intact, with every batch either whole or absent.

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "common/glib_ptr.hpp"
#include "common/json.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"
#include "wa/sqlite.hpp"

namespace quilmera {
namespace {

// 40 batches of 2,000 messages: long enough that the kill, timed after the third answer, lands
// before the last batch, which the test checks.
constexpr int kBatches = 40;
constexpr int kPerBatch = 2000;

// One wa_ingest line per batch, its id the batch number b; message ids read b<batch>-<i>, so the
// batch can be recovered from an id, and i % 50 spreads every batch over the same 50 chats.
std::string ingest_input() {
    std::string input;
    for (int b = 0; b < kBatches; ++b) {
        json msgs = json::array();
        for (int i = 0; i < kPerBatch; ++i)
            msgs.push_back({{"id", fmt::format("b{}-{}", b, i)},
                            {"chat_id", fmt::format("chat{}@c.us", i % 50)},
                            {"chat_name", fmt::format("Conversation {}", i % 50)},
                            {"ts", 1700000000 + b * kPerBatch + i},
                            {"from_me", i % 3 == 0},
                            {"body", fmt::format("message {} du lot {} : on se retrouve à l'atelier demain ?", i, b)}});
        input += dump_json(test::wa_call(b, "wa_ingest", {{"msgs", msgs}})) + "\n";
    }
    return input;
}

TEST(IngestKill, SigkillMidBatchLeavesWholeBatchesOnly) {
    test::TempDir home;
    auto input_file = home.path() / "input.jsonl";
    test::write_file(input_file, ingest_input());

    // Stdout is piped to read the answers and stderr is dropped; stdin is the whole input file, so
    // the host reads batches as fast as it commits them.
    auto launcher = GObjectPtr<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
    g_subprocess_launcher_setenv(launcher.get(), "HOME", home.path().c_str(), TRUE);
    g_subprocess_launcher_set_stdin_file_path(launcher.get(), input_file.c_str());
    GError* error = nullptr;
    auto process = GObjectPtr<GSubprocess>::adopt(
        g_subprocess_launcher_spawn(launcher.get(), &error, QUILMERA_HOST_BIN, nullptr));
    ASSERT_TRUE(process) << gerror_text(error);

    // Read answers until a few batches are committed, then kill during the
    // next one: half an average batch after an answer.
    auto lines = GObjectPtr<GDataInputStream>::adopt(
        g_data_input_stream_new(g_subprocess_get_stdout_pipe(process.get())));
    std::vector<int> committed;
    auto started = std::chrono::steady_clock::now();
    while (committed.size() < 3) {
        gsize length = 0;
        GCharPtr line(g_data_input_stream_read_line_utf8(lines.get(), &length, nullptr, nullptr));
        ASSERT_TRUE(line) << "the host ended before three batches";
        auto parsed = json::parse(line.get(), nullptr, false);
        // Only batch answers count: a number id and an ok holding the count of messages stored,
        // which must be the full 2,000.
        if (parsed.contains("ok") && parsed["id"].is_number()) {
            ASSERT_EQ(parsed["ok"], kPerBatch);
            committed.push_back(parsed["id"].get<int>());
        }
    }
    // The average includes startup: if three answers took 1.5 s, each counts as 0.5 s and the kill
    // comes 0.25 s after the third.
    auto per_batch = (std::chrono::steady_clock::now() - started) / 3;
    std::this_thread::sleep_for(per_batch / 2);
    g_subprocess_send_signal(process.get(), SIGKILL);
    ASSERT_TRUE(g_subprocess_wait(process.get(), nullptr, nullptr));
    // The host must have died of the signal, not ended on its own.
    ASSERT_TRUE(g_subprocess_get_if_signaled(process.get()));
    EXPECT_EQ(g_subprocess_get_term_sig(process.get()), SIGKILL);

    auto db = sql::Db::open(test::store_folder(home.path()) / "suivi.db").value();
    EXPECT_EQ(sql::read_text_column(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    ASSERT_TRUE(db.exec("INSERT INTO fts(fts) VALUES('integrity-check')"));

    // Groups messages by the part of the id before '-', in insertion order: group k must read
    // bk=2000, so a partial batch or a gap shows as a mismatch.
    auto per_batch_counts = sql::read_text_column(
        db, "SELECT batch || '=' || count(*) FROM (SELECT n, substr(id, 1, instr(id, '-') - 1) AS batch FROM messages) "
        "GROUP BY batch ORDER BY min(n)");
    ASSERT_GE(per_batch_counts.size(), committed.size());
    EXPECT_LT(per_batch_counts.size(), static_cast<std::size_t>(kBatches)) << "the kill came after the last batch";
    for (std::size_t b = 0; b < per_batch_counts.size(); ++b)
        EXPECT_EQ(per_batch_counts[b], fmt::format("b{}={}", b, kPerBatch));
    auto messages = sql::query_int(db, "SELECT count(*) FROM messages");
    // As many index rows as messages: the full-text index was committed together with each batch.
    EXPECT_EQ(sql::query_int(db, "SELECT count(*) FROM fts"), messages);
    // Every batch names the same 50 chats, so any committed batch leaves exactly 50.
    EXPECT_EQ(sql::query_int(db, "SELECT count(*) FROM chats"), 50);
}

}  // namespace
}  // namespace quilmera
