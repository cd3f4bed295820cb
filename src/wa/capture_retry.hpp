#pragma once
// Messages the store refused, kept and written again: `wa_ingest` holds a
// refused batch, and the tick writes what waits once the store takes it.

#include <cstdint>
#include <string>
#include <vector>

#include "wa/in_msg.hpp"
#include "wa/wa.hpp"

namespace quilmera {

class App;

// The most records one writing of the held messages takes, as a page's batch.
inline constexpr std::size_t kHeldBatch = 200;

// Keeps the messages of a batch the store refused with `error`, emits
// "wa-updated" so that the follow-up view shows what waits, and logs when
// messages begin to wait and when some had to be let go.
void hold_refused_batch(App& app, Wa& wa, const std::vector<InMsg>& msgs, const std::string& error);

// A batch was stored: the held records it brings again are no longer needed.
void note_stored_batch(Wa& wa, const std::vector<InMsg>& msgs);

// The tick's part: writes the held messages, oldest first and a batch at a
// time, until none waits or the store refuses again (after a refusal, not
// before its `RetryPause` has passed); then the list of chats
// to read whole again, when the last pass could not write it. A write that
// changed messages counts as an ingest (analysis pending).
void write_unsaved_capture(App& app, Wa& wa, std::int64_t now);

}  // namespace quilmera
