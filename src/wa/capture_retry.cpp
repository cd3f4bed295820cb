#include "wa/capture_retry.hpp"

#include <optional>

#include <fmt/format.h>

#include "common/web_log.hpp"
#include "main/events.hpp"
#include "wa/capture_passes.hpp"
#include "wa/ingest.hpp"
#include "wa/store_log.hpp"

namespace quilmera {

namespace {

// Whether the store holds the record already as it is: a row of that id
// with that text, or any row of that id for a record without text (a
// message is never emptied). A read that fails says no: such a record
// waits rather than be lost on a guess. Read after the refused batch was
// rolled back, under the same lock.
bool stored_as_is(sql::Db& db, const InMsg& msg) {
    auto stmt = db.cached(ingest_sql::kLookUp);
    if (!stmt || !(*stmt)->bind(1, msg.id)) return false;
    auto row = (*stmt)->step();
    if (!row || !*row) return false;
    return msg.body.empty() || (*stmt)->column_opt_text(1) == msg.body;
}

// What the log is to tell once the database lock is let go.
struct LogLines {
    std::optional<std::string> waiting;
    std::optional<std::string> let_go;
};

LogLines hold_refused_batch(Wa& wa, sql::Db& db, const std::vector<InMsg>& msgs, bool from_pass,
                            const std::string& error, std::int64_t now) {
    std::vector<InMsg> to_hold;
    std::vector<InMsg> stored;
    for (const auto& msg : msgs) {
        if (!storable(msg)) continue;
        (stored_as_is(db, msg) ? stored : to_hold).push_back(msg);
    }
    LogLines lines;
    auto unsaved = wa.unsaved.lock();
    std::size_t before = unsaved->messages.size();
    // As if stored: an older record of such a message is no longer to write.
    unsaved->messages.superseded_by(stored);
    auto let_go = unsaved->messages.hold(to_hold, from_pass);
    std::size_t waiting = unsaved->messages.size();
    unsaved->error = waiting > 0 ? error : std::string();
    // One line when the store begins to refuse, not one per batch: the log
    // may well sit on the same full disk.
    if (before == 0 && waiting > 0)
        lines.waiting = fmt::format("{} message(s) en attente d’enregistrement : {}", waiting, error);
    lines.let_go = unsaved->let_go.let_go(let_go, now);
    return lines;
}

void note_stored_batch(Wa& wa, const std::vector<InMsg>& msgs) {
    auto unsaved = wa.unsaved.lock();
    if (unsaved->messages.empty()) return;
    unsaved->messages.superseded_by(msgs);
    if (unsaved->messages.empty()) unsaved->error.clear();
    // The store takes writes again: what waits goes at the next tick.
    unsaved->retry.reset();
}

void log_if(const std::optional<std::string>& line) {
    if (line) web_log(kStoreLogTag, *line);
}

}  // namespace

Result<std::int64_t> ingest_page_batch(App& app, Wa& wa, const std::vector<InMsg>& msgs, bool from_pass,
                                       std::int64_t now) {
    LogLines lines;
    auto stored = [&] {
        auto db = wa.db.lock();
        auto result = store_batch_locked(wa, *db, msgs, now);
        if (result) note_stored_batch(wa, msgs);
        else lines = hold_refused_batch(wa, *db, msgs, from_pass, result.error(), now);
        return result;
    }();
    if (stored) return stored;
    log_if(lines.waiting);
    log_if(lines.let_go);
    (void)emit_to_shell(app, "wa-updated");
    return stored;
}

void write_unsaved_capture(App& app, Wa& wa, std::int64_t now, const std::function<void()>& between_copy_and_write) {
    write_unsaved_pass_record(wa);
    std::size_t rounds = 0;
    std::optional<std::string> untold;
    {
        auto unsaved = wa.unsaved.lock();
        untold = unsaved->let_go.line_due(now);
        // Records that come while these are written wait for the next tick.
        if (unsaved->retry.due(now)) rounds = (unsaved->messages.size() + kHeldBatch - 1) / kHeldBatch;
    }
    log_if(untold);
    std::int64_t changed = 0;
    std::size_t written = 0;
    bool all_written = false;
    for (std::size_t round = 0; round < rounds; ++round) {
        // The copy, the write and the drop of what was written are one step:
        // a page's batch that comes meanwhile waits for the lock, and is
        // stored after, over what this round wrote.
        auto db = wa.db.lock();
        auto entries = wa.unsaved.lock()->messages.oldest(kHeldBatch);
        if (entries.empty()) break;
        std::vector<InMsg> msgs;
        msgs.reserve(entries.size());
        for (const auto& entry : entries) msgs.push_back(entry.msg);
        if (between_copy_and_write) between_copy_and_write();
        auto stored = store_batch_locked(wa, *db, msgs, now);
        auto unsaved = wa.unsaved.lock();
        if (!stored) {
            unsaved->error = stored.error();
            unsaved->retry.refused(now);
            break;
        }
        changed += *stored;
        written += entries.size();
        unsaved->messages.written(entries);
        all_written = unsaved->messages.empty();
        if (all_written) unsaved->error.clear();
        unsaved->retry.reset();
    }
    if (written == 0) return;
    if (all_written) web_log(kStoreLogTag, "messages en attente enregistrés");
    if (changed > 0) {
        wa.last_ingest = now;
        wa.pending = true;
    }
    (void)emit_to_shell(app, "wa-updated");
}

}  // namespace quilmera
