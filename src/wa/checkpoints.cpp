#include "wa/checkpoints.hpp"

#include <fmt/format.h>

#include "common/web_log.hpp"
#include "main/app.hpp"
#include "wa/store_log.hpp"

namespace quilmera {

namespace {

// SQLite's own threshold for its automatic checkpoint.
constexpr int kRequestPages = 1000;
// About 8 MiB of log: from here a commit copies back itself what the thread
// has left (the thread is no longer asked).
constexpr int kSettlePages = 2000;
// About 40 MiB: should the thread not keep up, the log stays bounded.
constexpr int kInlinePages = 10'000;

}  // namespace

bool LogCheckpoints::after_commit(int pages) {
    {
        std::lock_guard lock(mutex_);
        if (pages >= kSettlePages && serving_) {
            // The thread has copied the log up to the commits before the last
            // one or two: this commit copies the rest, unless the thread is at
            // it (the commit's checkpoint would give up then), and the next
            // commit will.
            return !running_;
        }
        requested_ = true;
    }
    wake_.notify_one();
    return false;
}

void LogCheckpoints::run(std::stop_token stop) {
    auto db = sql::Db::open(database_);
    if (!db) {
        web_log(kStoreLogTag, fmt::format("copie du journal de suivi.db impossible : {}", db.error()));
        return;
    }
    // The checkpoint syncs the log before copying it and the database file
    // after, as the connection that runs it is set to.
    (void)db->exec("PRAGMA synchronous=FULL");
    std::unique_lock lock(mutex_);
    serving_ = true;
    while (wake_.wait(lock, stop, [&] { return requested_; })) {
        requested_ = false;
        running_ = true;
        lock.unlock();
        (void)db->checkpoint();
        ++done_;
        lock.lock();
        running_ = false;
    }
    serving_ = false;
}

bool LogCheckpoints::idle() {
    std::lock_guard lock(mutex_);
    return !requested_ && !running_;
}

void checkpoint_off_the_commits(Wa& wa, const std::shared_ptr<LogCheckpoints>& checkpoints) {
    wa.db.lock()->defer_checkpoints([checkpoints](int pages) { return checkpoints->after_commit(pages); },
                                    kRequestPages, kInlinePages);
}

void start_checkpoint_thread(App& app, std::shared_ptr<LogCheckpoints> checkpoints) {
    app.spawn([checkpoints = std::move(checkpoints)](std::stop_token stop) { checkpoints->run(std::move(stop)); });
}

}  // namespace quilmera
