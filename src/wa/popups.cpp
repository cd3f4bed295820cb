/*
 * Decides at each tick whether to open the summary window, reading `rapports` and the meta keys
 * under the store lock. In the morning it shows the latest earlier day with a summary; in the
 * evening it shows today's. A day with nothing to show is marked done here.
 */
#include "wa/popups.hpp"

#include <optional>
#include <string>

#include <date/date.h>

#include "main/app.hpp"
#include "wa/clock.hpp"
#include "wa/resume_window.hpp"
#include "wa/store_access.hpp"
#include "wa/wa.hpp"

namespace quilmera {

namespace {

std::optional<std::string> latest_summary_before(Wa& wa, const std::string& today) {
    auto db = wa.db.lock();
    auto days = sql::read_text_column(
        *db, "SELECT jour FROM rapports WHERE jour < ?1 AND coalesce(resume,'')<>'' ORDER BY jour DESC LIMIT 1", today);
    if (days.empty()) return std::nullopt;
    return days.front();
}

bool has_summary(Wa& wa, const std::string& day) {
    auto db = wa.db.lock();
    return sql::query_int(*db, "SELECT 1 FROM rapports WHERE jour=?1 AND coalesce(resume,'')<>''", day).has_value();
}

}  // namespace

void decide_popups(App& app, Wa& wa, std::int64_t now) {
    // While the window is open, no key is read or written, so nothing is skipped.
    if (find_resume_window(app)) return;
    auto local = local_time_of(now);
    if (!local) return;
    std::string today = date::format("%Y-%m-%d", local->day);
    // Seconds since local midnight, e.g. 18:10:05 gives 65405.
    std::int64_t seconds = local->hour * 3600 + local->minute * 60 + local->second;

    if (seconds >= kMorningFrom && meta_get(wa, "popup_matin") != today) {
        if (auto day = latest_summary_before(wa, today)) {
            // Acknowledged by the user; the evening waits for a later tick.
            request_resume_window(app, "matin", *day, today);
            return;
        }
        // No earlier summary: the morning is marked done, so later ticks today skip the query.
        meta_set(wa, "popup_matin", today);
    }

    if (seconds >= kEveningFrom && meta_get(wa, "popup_soir") != today) {
        bool analysing = wa.pending || wa.running;
        // At 18:10 with an analysis pending, 65400 < 68400 and minute 10 < 15, so it waits; from
        // 18:15 it goes on.
        if (analysing && seconds < kEveningWaitEnd && local->minute < kEveningWaitMinutes) {
            if (!wa.running) wa.forced = true;
            return;
        }
        if (has_summary(wa, today)) request_resume_window(app, "soir", today, today);
        else meta_set(wa, "popup_soir", today);
    }
}

}  // namespace quilmera
