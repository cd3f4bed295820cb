/*
 * Drives the store's periodic work. The ticker thread runs `wa_tick`, then sleeps `kTickPause`,
 * and stops when `sleep_for` answers false. Each tick first writes the captured messages and
 * `meta` values the store refused, and only then starts any due analysis on a thread of its own.
 * Reminders, exports and pop-ups follow, each step reading a fresh `now_unix()`.
 */
#include "wa/tick.hpp"

#include "main/app.hpp"
#include "wa/capture_retry.hpp"
#include "wa/clock.hpp"
#include "wa/due_items.hpp"
#include "wa/markdown_export.hpp"
#include "wa/popups.hpp"
#include "wa/store_access.hpp"
#include "wa/wa.hpp"

namespace quilmera {

bool analysis_due(const Wa& wa, std::int64_t now) {
    if (wa.forced) return true;
    // Example: the last pass ended at 1000 and now is 1070, so since_pass is 70 (at least 60).
    // With the last ingest at 1050, quiet is only 20 and 70 is under 150, so nothing is due. At
    // 1150, since_pass reaches 150 and the pass is due even while messages keep coming.
    std::int64_t since_pass = now - wa.last_analysis;
    return wa.pending && since_pass >= kAnalysisMinGap &&
           (since_pass >= kAnalysisMaxGap || now - wa.last_ingest >= kQuietTime);
}

void start_analysis_if_due(App& app, const std::shared_ptr<Wa>& wa, std::int64_t now) {
    if (!wa->workers.analysis_pass || !analysis_due(*wa, now)) return;
    // Only the tick that turns `running` on starts a pass.
    if (wa->running.exchange(true)) return;
    // `forced` is cleared before the pass is spawned, so a request made while this pass runs stays
    // set and brings another pass.
    wa->forced = false;
    // The shared pointer is captured by value, so `Wa` lives as long as the pass runs.
    app.spawn([&app, wa](std::stop_token) { wa->workers.analysis_pass(app, *wa); });
}

void wa_tick(App& app) {
    auto wa = app.wa();
    if (!wa) return;
    // First: what the store refused waits for it, and the analysis reads it.
    write_unsaved_capture(app, *wa, now_unix());
    write_unsaved_meta(*wa);
    start_analysis_if_due(app, wa, now_unix());
    notify_due_items_at(app, wa, now_unix());
    export_touched_chats(*wa, now_unix());
    decide_popups(app, *wa, now_unix());
}

void start_ticker(App& app) {
    app.spawn([&app](std::stop_token) {
        // do-while: the first tick runs before any pause.
        do wa_tick(app);
        while (app.sleep_for(kTickPause));
    });
}

void start_tick_once(App& app) {
    app.spawn([&app](std::stop_token) { wa_tick(app); });
}

}  // namespace quilmera
