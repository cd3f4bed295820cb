#pragma once
// When and where suivi.db's write-ahead log is copied back into the
// database file: on a thread of its own, through a connection of its own,
// so that neither the commits nor the main loop wait for it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>

#include "wa/wa.hpp"

namespace quilmera {

class App;

// The checkpoints of one database. A checkpoint of a thousand pages writes
// them into suivi.db and syncs it (tens of milliseconds on a busy disk);
// inside a capture batch's commit, where SQLite runs it by itself, it held
// the main loop that long. In write-ahead-log mode another connection may
// copy the log back while the store's connection reads and commits.
//
// The log is written again from its start by the first transaction that
// begins once all of it has been copied back. While a capture streams in,
// each batch begins as soon as the one before has committed, before the
// thread has copied that commit: so past about 8 MiB of log, a commit copies
// back itself the few pages the thread has left (the commits of a batch or
// two), and the log starts over.
class LogCheckpoints {
public:
    explicit LogCheckpoints(std::filesystem::path database) : database_(std::move(database)) {}

    // From the store connection's commit hook, the log holding `pages`
    // pages: asks the thread for a checkpoint, and answers whether the
    // commit is to copy back itself the rest. Never blocks for long and never
    // touches the store's connection.
    bool after_commit(int pages);
    // The thread's body: opens its connection, then runs one passive
    // checkpoint per request until `stop`.
    void run(std::stop_token stop);
    // Checkpoints run by the thread so far.
    std::int64_t done() const { return done_; }
    // No checkpoint asked for or running.
    bool idle();

private:
    const std::filesystem::path database_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    bool requested_ = false;
    bool running_ = false;
    bool serving_ = false;  // the thread runs
    std::atomic<std::int64_t> done_{0};
};

// Takes the log's checkpoints out of the store connection's commits: a
// commit that brings the log past SQLite's threshold (1,000 pages) asks
// `checkpoints` for one; a log that reaches 10,000 pages all the same (the
// thread does not run, or falls far behind) is checkpointed inside the
// commit.
void checkpoint_off_the_commits(Wa& wa, const std::shared_ptr<LogCheckpoints>& checkpoints);

// Starts the thread that runs `checkpoints`.
void start_checkpoint_thread(App& app, std::shared_ptr<LogCheckpoints> checkpoints);

}  // namespace quilmera
