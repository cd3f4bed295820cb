#pragma once
// The store's periodic step, `wa_tick`: write the captured messages the
// store refused earlier, start the day analysis when it is due, run the
// due-item reminders, rewrite the Markdown copy of every chat changed since
// the last tick (and those that failed before), decide the summary pop-ups.

#include <chrono>
#include <cstdint>
#include <memory>

namespace quilmera {

class App;
struct Wa;

inline constexpr std::chrono::seconds kTickPause{10};
inline constexpr std::int64_t kAnalysisMinGap = 60;   // after the last pass ended
inline constexpr std::int64_t kAnalysisMaxGap = 150;  // starts even while messages keep coming
inline constexpr std::int64_t kQuietTime = 40;        // since the last changing ingest

// Whether an analysis is due at `now`: forced, or messages pending and at
// least a minute since the last pass, and either quiet for 40 s or 150 s
// since the last pass.
bool analysis_due(const Wa& wa, std::int64_t now);

// When an analysis is due and none runs: claims `Wa.running`, clears
// `Wa.forced` and starts the store's analysis pass (`Wa.workers`) on a
// thread of its own. A forced request that finds a pass running stays set
// for a later tick.
void start_analysis_if_due(App& app, const std::shared_ptr<Wa>& wa, std::int64_t now);

// One tick; does nothing before the store has started. Absorbs every failure.
void wa_tick(App& app);

// Starts the ticker thread: a tick at once, then one 10 s after each ends.
void start_ticker(App& app);

// Starts one extra tick on a thread of its own (an analysis the user asked for).
void start_tick_once(App& app);

}  // namespace quilmera
