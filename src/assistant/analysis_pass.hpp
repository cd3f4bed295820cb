#pragma once
// The day analysis: pending messages are taken batch by batch (at most 500
// messages of one local day, the earliest day first), sent to the assistant
// tool with the day's summary, its conversation summaries and the open
// follow-up items, and the reply is written back.

#include <cstdint>
#include <string>

#include "common/result.hpp"

namespace quilmera {

class App;
struct Wa;

inline constexpr int kBatchMessages = 500;
inline constexpr int kBatchesPerPass = 60;
inline constexpr int kContextMessages = 8;
inline constexpr std::int64_t kContextSeconds = 604800;  // 7 days
inline constexpr std::int64_t kVoiceNoteWait = 1800;     // a voice note waits 30 min for its text

// The SQL condition (alias m for `messages`) of a message waiting for the
// analysis at time `now`.
std::string pending_condition(std::int64_t now);

// One batch: true when a batch was analysed and written, false when nothing
// is pending, or the error text (nothing written, messages stay pending).
Result<bool> analyze_day(App& app, Wa& wa);

// Adds `n` analysed messages to the progress object and sends it.
void bump_analysis_progress(Wa& wa, App& app, std::int64_t n);

// A whole pass, on the calling thread. The caller has set `Wa.running`
// (the single-pass guard); the pass clears it when it ends.
void analysis_pass(App& app, Wa& wa);

}  // namespace quilmera
