#include "wa/checkpoints.hpp"

#include <fmt/format.h>

#include "common/web_log.hpp"
#include "main/app.hpp"
#include "wa/store_log.hpp"

namespace quilmera {

namespace {

// SQLite's own threshold for its automatic checkpoint.
constexpr int kRequestPages = 1000;
// About 40 MiB: should the thread not keep up, the log stays bounded.
constexpr int kInlinePages = 10'000;

}  // namespace

void LogCheckpoints::request() {
    {
        std::lock_guard lock(mutex_);
        requested_ = true;
    }
    wake_.notify_one();
}

void LogCheckpoints::run(std::stop_token stop) {
    auto db = sql::Db::open(database_);
    // The checkpoint syncs the log before copying it and the database file
    // after, as the connection that runs it is set to.
    if (db) (void)db->exec("PRAGMA synchronous=FULL");
    if (!db) {
        web_log(kStoreLogTag, fmt::format("copie du journal de suivi.db impossible : {}", db.error()));
        return;
    }
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            running_ = false;
            if (!wake_.wait(lock, stop, [&] { return requested_; })) return;
            requested_ = false;
            running_ = true;
        }
        (void)db->checkpoint();
        ++done_;
    }
}

bool LogCheckpoints::idle() {
    std::lock_guard lock(mutex_);
    return !requested_ && !running_;
}

void checkpoint_off_the_commits(Wa& wa, const std::shared_ptr<LogCheckpoints>& checkpoints) {
    wa.db.lock()->defer_checkpoints([checkpoints] { checkpoints->request(); }, kRequestPages, kInlinePages);
}

void start_checkpoint_thread(App& app, std::shared_ptr<LogCheckpoints> checkpoints) {
    app.spawn([checkpoints = std::move(checkpoints)](std::stop_token stop) { checkpoints->run(std::move(stop)); });
}

}  // namespace quilmera
