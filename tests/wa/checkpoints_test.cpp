// The write-ahead log of suivi.db is copied back by a thread of its own,
// through its own connection, while the store's commits stay durable.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "store_fixture.hpp"
#include "wa/checkpoints.hpp"

namespace quilmera {
namespace {

using namespace std::chrono_literals;

class LogCheckpointsOfTheStore : public test::StoreFixture {
protected:
    std::uintmax_t log_bytes() const {
        std::error_code ec;
        auto bytes = std::filesystem::file_size(store_dir() / "suivi.db-wal", ec);
        return ec ? 0 : bytes;
    }
    // One capture batch of 200 messages of about 400 characters.
    void ingest_batch() {
        json msgs = json::array();
        for (int i = 0; i < 200; ++i, ++stored_)
            msgs.push_back(test::msg(fmt::format("m{}", stored_), fmt::format("336{:08}@c.us", stored_ % 50),
                                     1'700'000'000 + stored_, fmt::format("{:0>400}", stored_)));
        ASSERT_TRUE(call("wa_ingest", {{"msgs", msgs}}));
    }
    int stored_ = 0;
};

TEST_F(LogCheckpointsOfTheStore, TheThreadCopiesTheLogBackAndTheCommitsReuseIt) {
    Wa& wa = start();
    EXPECT_EQ(sql::query_int(*wa.db.lock(), "PRAGMA synchronous"), 2);  // FULL
    auto checkpoints = started_->checkpoints;
    start_checkpoint_thread(app_, checkpoints);

    // Past SQLite's threshold of 1,000 pages the commits ask for a
    // checkpoint; the thread runs it.
    for (int i = 0; i < 200 && checkpoints->done() == 0; ++i) ingest_batch();
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         !(checkpoints->done() > 0 && checkpoints->idle()) && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(10ms);
    ASSERT_GT(checkpoints->done(), 0);
    ASSERT_TRUE(checkpoints->idle());
    // The last checkpoint ran after the last commit: the log is copied back
    // whole, and the next commits write it again from its start.
    auto before = log_bytes();
    for (int i = 0; i < 3; ++i) ingest_batch();
    EXPECT_LE(log_bytes(), before);
    EXPECT_EQ(sql::query_int(*wa.db.lock(), "SELECT count(*) FROM messages"), stored_);
}

TEST_F(LogCheckpointsOfTheStore, ALogWrittenWithoutPauseStillStartsOver) {
    start();
    start_checkpoint_thread(app_, started_->checkpoints);
    // Batches one after the other, as fast as they come: about 7,000 pages.
    for (int i = 0; i < 200; ++i) ingest_batch();
    auto page = sql::query_int(*app_.wa()->db.lock(), "PRAGMA page_size").value_or(4096);
    EXPECT_LT(log_bytes() / static_cast<std::uintmax_t>(page + 24), 5000u);
    EXPECT_EQ(sql::query_int(*app_.wa()->db.lock(), "SELECT count(*) FROM messages"), stored_);
}

}  // namespace
}  // namespace quilmera
