#pragma once
// Messages the store refused, kept and written again: a page's batch the
// store refuses is held, and the tick writes what waits once the store
// takes it.
//
// Each step that reads or changes what waits and what the store holds runs
// under `Wa.db`'s lock, `Wa.unsaved`'s taken inside it: a page's batch and
// the tick's write cannot cross, so an older record is never written over
// a newer text the page has sent meanwhile.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "wa/in_msg.hpp"
#include "wa/wa.hpp"

namespace quilmera {

class App;

// The most records one writing of the held messages takes, as a page's batch.
inline constexpr std::size_t kHeldBatch = 200;

// A page's batch, as one step under `Wa.db`'s lock. Stored: the held
// records it brings again go, and the tick tries what still waits at once.
// Refused: its records wait, but for those the store holds already as they
// are; "wa-updated" goes out so that the follow-up view shows what waits,
// and the log says when messages begin to wait and what had to be let go.
// `from_pass`: the batch comes from a pass of the page, which reads it
// again later (not a live message nor an edit). Answers the number of
// messages inserted or changed, or the store's error.
Result<std::int64_t> ingest_page_batch(App& app, Wa& wa, const std::vector<InMsg>& msgs, bool from_pass,
                                       std::int64_t now);

// The tick's part: writes the held messages, oldest first and a batch at a
// time, until none waits or the store refuses again (after a refusal, not
// before its `RetryPause` has passed); then the list of chats to read whole
// again, when the last pass could not write it. A write that changed
// messages counts as an ingest (analysis pending). A count of records let
// go that the log has not told yet is told once its minute has passed.
// `between_copy_and_write`, when given, is called in each round once its
// records are copied and before they are written: where a test lets a
// page's batch come.
void write_unsaved_capture(App& app, Wa& wa, std::int64_t now,
                           const std::function<void()>& between_copy_and_write = {});

}  // namespace quilmera
