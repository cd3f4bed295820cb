#pragma once
// The work the store starts on its threads but does not do itself: the
// assistant's transcription, summary maintenance and day analysis. They are
// handed to the store at start-up, so the store never reaches into the
// layer above it. An empty function means that work is not run.

#include <functional>
#include <memory>

#include "wa/id_queue.hpp"

namespace quilmera {

class App;
struct Wa;

struct StoreWorkers {
    // Starts the transcription worker (with `App::spawn`), which takes the
    // queued voice-note ids in order.
    std::function<void(App&, std::shared_ptr<Wa>, IdReceiver)> start_transcription;
    // Starts the one-shot summary maintenance job (with `App::spawn`).
    std::function<void(App&, std::shared_ptr<Wa>)> start_summary_maintenance;
    // One day-analysis pass, on the calling thread; ends by clearing
    // `Wa.running`.
    std::function<void(App&, Wa&)> analysis_pass;
};

}  // namespace quilmera
