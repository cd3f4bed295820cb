#pragma once
// Bringing the follow-up store up at application start.

#include <filesystem>
#include <memory>
#include <optional>

#include "wa/checkpoints.hpp"
#include "wa/id_queue.hpp"
#include "wa/store_workers.hpp"
#include "wa/wa.hpp"

namespace quilmera {

class App;

// What `start_store` leaves for the threads to take.
struct StartedStore {
    std::shared_ptr<Wa> wa;
    IdReceiver transcribe_rx;  // ids of voice notes to transcribe, in order
    std::shared_ptr<LogCheckpoints> checkpoints;  // asked for by the commits
};

// Called once by the setup hook on the main thread. Opens the store and
// starts its threads; when the store cannot open, logs one line under
// "suivi" and leaves `App::wa()` empty so that store commands answer
// `kStoreNotStarted` while the rest of the application runs on.
void wa_start(App& app, StoreWorkers workers);

// Everything of `wa_start` but the threads: folders, suivi.db with its
// schema, `Wa` registered with its initial values and `workers`, the voice
// notes left in state 'file' queued again, every chat marked for export,
// the log's checkpoints taken out of the commits.
std::optional<StartedStore> start_store(App& app, StoreWorkers workers = {});

// Starts the store's background threads with `app.spawn`, in this order:
// the transcription worker (given `transcribe_rx`), the one-shot summary
// maintenance job, the log's checkpoints and the ticker.
void start_store_threads(App& app, StartedStore started);

// The store folder inside the application data folder.
std::filesystem::path store_dir(const std::filesystem::path& data_dir);

}  // namespace quilmera
