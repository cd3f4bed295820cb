#pragma once
// `Wa`: the follow-up store's one shared record. Every command, worker
// thread and page of the store and of the assistant reaches suivi.db and the
// store's in-memory state through it.
//
// Locks: each mutable part has its own mutex (a `Guarded`). The database
// lock may be held while the lock of `touched_chats`, `progress`,
// `status_text`, `unsaved`, `reminders` or `unsaved_meta` is taken, never
// the other way round; the
// database lock is never held across a run of an outside tool, a web-view
// script or a wait on another thread. What the store refused (`unsaved`)
// is decided and written with the store in one step under the database
// lock, so a page's batch and the tick's write of what waits never cross.
// Times and flags are atomics.
//
// Two other connections reach suivi.db, each on its own thread: the
// Markdown copies read through a read-only one (markdown_export.hpp), and
// the write-ahead log is copied back through another (checkpoints.hpp).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "common/json.hpp"
#include "common/result.hpp"
#include "wa/copy_retry.hpp"
#include "wa/guarded.hpp"
#include "wa/id_queue.hpp"
#include "wa/reminders_on_the_way.hpp"
#include "wa/sqlite.hpp"
#include "wa/store_workers.hpp"
#include "wa/unsaved_capture.hpp"

namespace quilmera {

class App;

struct Wa {
    Wa(std::filesystem::path folder, sql::Db connection, StoreWorkers store_workers = {});

    const std::filesystem::path dir;  // <data>/whatsapp; also the assistant's working folder
    const StoreWorkers workers;       // the assistant's work, as handed in at start-up
    Guarded<sql::Db> db;              // the one connection to suivi.db
    // Feeds message ids to the transcription worker.
    Guarded<std::optional<IdSender>> transcribe_tx;
    std::atomic<std::int64_t> last_analysis{0};  // end of the last analysis pass
    std::atomic<std::int64_t> last_sync{0};      // end of the page's last capture pass
    std::atomic<std::int64_t> pass_started{0};   // when the page's latest pass asked for its plan
    std::atomic<std::int64_t> last_ingest{0};    // last wa_ingest that changed something
    Guarded<std::optional<std::string>> ask_session;  // the assistant's question conversation
    Guarded<std::string> status_text;                // status line of the dashboard
    Guarded<json> progress;                          // `WaProgress`, see initial_progress()
    Guarded<std::set<std::string>> touched_chats;    // chats whose Markdown export is stale
    Guarded<UnsavedCapture> unsaved;                 // what the store refused, written again by the tick
    // Due reminders handed to the desktop and not yet answered for, and the
    // marks of shown ones that the store refused.
    Guarded<RemindersOnTheWay> reminders;
    // `meta` values the store refused to write, by key: they stand for the
    // stored ones until the tick has written them.
    Guarded<std::map<std::string, std::string, std::less<>>> unsaved_meta;
    // Held by the tick that writes the Markdown copies, for the whole
    // export: copies and their records are put in place by one at a time.
    // Taken before any other lock, never while one is held.
    std::mutex copies_lock;
    CopyRetry copy_retry;  // copies to write again; only touched under `copies_lock`
    std::atomic<bool> pending{false};      // messages wait for analysis
    std::atomic<bool> running{false};      // an analysis pass runs
    std::atomic<bool> forced{false};       // start an analysis at the next tick
    std::atomic<bool> ask_running{false};  // a question is being answered
};

// `WaProgress` at start: {"analyse_fait":0,"analyse_total":0,"etape":"attente","fait":0,"total":0}.
json initial_progress();

// The text every store command answers while the store is not started.
inline constexpr std::string_view kStoreNotStarted =
    "le suivi WhatsApp n'est pas disponible : la base suivi.db n'a pas pu être ouverte";

// The store's record, or the "not started" error text. The first step of
// every command that needs the store (capture, dashboard, items, pop-ups,
// exports, analysis, questions, drafts) after its caller check:
//   auto wa = TRY(require_store(call.app));
Result<std::shared_ptr<Wa>> require_store(App& app);

}  // namespace quilmera
