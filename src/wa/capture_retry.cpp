#include "wa/capture_retry.hpp"

#include <fmt/format.h>

#include "common/web_log.hpp"
#include "main/events.hpp"
#include "wa/capture_passes.hpp"
#include "wa/ingest.hpp"
#include "wa/store_log.hpp"

namespace quilmera {

void hold_refused_batch(App& app, Wa& wa, const std::vector<InMsg>& msgs, const std::string& error) {
    std::size_t before = 0;
    std::size_t waiting = 0;
    std::size_t let_go = 0;
    {
        auto unsaved = wa.unsaved.lock();
        before = unsaved->messages.size();
        let_go = unsaved->messages.hold(msgs);
        waiting = unsaved->messages.size();
        unsaved->error = error;
    }
    // One line when the store begins to refuse, not one per batch: the log
    // may well sit on the same full disk.
    if (before == 0 && waiting > 0)
        web_log(kStoreLogTag, fmt::format("{} message(s) en attente d’enregistrement : {}", waiting, error));
    if (let_go > 0)
        web_log(kStoreLogTag, fmt::format("{} message(s) en attente abandonnés : plus de {} Mo en mémoire", let_go,
                                          kMaxHeldBytes >> 20));
    (void)emit_to_shell(app, "wa-updated");
}

void note_stored_batch(Wa& wa, const std::vector<InMsg>& msgs) {
    auto unsaved = wa.unsaved.lock();
    if (unsaved->messages.empty()) return;
    unsaved->messages.superseded_by(msgs);
    if (unsaved->messages.empty()) unsaved->error.clear();
    // The store takes writes again: what waits goes at the next tick.
    unsaved->retry.reset();
}

void write_unsaved_capture(App& app, Wa& wa, std::int64_t now) {
    write_unsaved_pass_record(wa);
    std::size_t rounds = 0;
    {
        auto unsaved = wa.unsaved.lock();
        if (unsaved->messages.empty() || !unsaved->retry.due(now)) return;
        // Records that come while these are written wait for the next tick.
        rounds = (unsaved->messages.size() + kHeldBatch - 1) / kHeldBatch;
    }
    std::int64_t changed = 0;
    std::size_t written = 0;
    bool all_written = false;
    for (std::size_t round = 0; round < rounds; ++round) {
        auto entries = wa.unsaved.lock()->messages.oldest(kHeldBatch);
        if (entries.empty()) break;
        std::vector<InMsg> msgs;
        msgs.reserve(entries.size());
        for (const auto& entry : entries) msgs.push_back(entry.msg);
        auto stored = store_batch(wa, msgs, now);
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
