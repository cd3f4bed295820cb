#include "wa/store_start.hpp"

#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "common/web_log.hpp"
#include "main/app.hpp"
#include "wa/checkpoints.hpp"
#include "wa/copy_folder.hpp"
#include "wa/schema.hpp"
#include "wa/store_log.hpp"
#include "wa/tick.hpp"

namespace quilmera {

namespace {

Result<void> make_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return Err{fmt::format("{} : {}", folder.string(), ec.message())};
    return {};
}

Result<sql::Db> open_database(const std::filesystem::path& dir) {
    TRY_VOID(make_folder(dir / "audio"));
    TRY_VOID(make_folder(dir / "texte"));
    auto db = TRY(sql::Db::open(dir / "suivi.db"));
    TRY_VOID(apply_schema(db));
    // Every commit synced to the disk, whatever SQLite's build default.
    (void)db.exec("PRAGMA synchronous=FULL");
    // 16 MiB of page cache instead of SQLite's 2: the `ts` index that the
    // dashboard counts (about 14 MiB at a million messages, walked again only
    // after a change) stays in memory. Not more: the cache is most of what
    // the process holds for a large store. The copies read through a
    // connection of their own. A failure only costs that speed.
    (void)db.exec("PRAGMA cache_size=-16384");
    return db;
}

// A decimal integer, whole text; 0 otherwise.
std::int64_t parse_i64_or_zero(const std::string& text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return value;
}

}  // namespace

std::filesystem::path store_dir(const std::filesystem::path& data_dir) { return data_dir / "whatsapp"; }

std::optional<StartedStore> start_store(App& app, StoreWorkers workers) {
    auto data = app.platform().data_dir();
    if (!data) return std::nullopt;
    auto dir = store_dir(*data);

    auto opened = open_database(dir);
    if (!opened) {
        web_log(kStoreLogTag, fmt::format("base impossible à ouvrir : {}", opened.error()));
        return std::nullopt;
    }
    sql::Db db = std::move(opened).value();
    // No copy is being written yet: the new files of the copies' writes
    // still in the folder are those a stop cut short.
    remove_interrupted_copies(dir / "texte");

    // Read before the record is shared: nothing else holds the connection yet.
    auto last_analysis = sql::read_text_column(db, "SELECT valeur FROM meta WHERE cle='derniere_analyse'");
    auto waiting = sql::query_int(db, "SELECT count(*) FROM messages WHERE analyse=0").value_or(0);
    auto voice_notes = sql::read_text_column(db, "SELECT id FROM messages WHERE audio_etat='file'");
    auto chats = sql::read_text_column(db, "SELECT id FROM chats");

    auto wa = std::make_shared<Wa>(dir, std::move(db), std::move(workers));
    auto checkpoints = std::make_shared<LogCheckpoints>(dir / "suivi.db");
    checkpoint_off_the_commits(*wa, checkpoints);
    wa->last_analysis = last_analysis.empty() ? 0 : parse_i64_or_zero(last_analysis.front());
    wa->pending = waiting > 0;
    wa->touched_chats.lock()->insert(chats.begin(), chats.end());

    auto [tx, rx] = make_id_queue();
    for (auto& id : voice_notes) tx.send(std::move(id));
    *wa->transcribe_tx.lock() = std::move(tx);
    app.set_wa(wa);

    return StartedStore{std::move(wa), std::move(rx), std::move(checkpoints)};
}

void start_store_threads(App& app, StartedStore started) {
    const auto& wa = started.wa;
    if (wa->workers.start_transcription) wa->workers.start_transcription(app, wa, std::move(started.transcribe_rx));
    if (wa->workers.start_summary_maintenance) wa->workers.start_summary_maintenance(app, wa);
    start_checkpoint_thread(app, std::move(started.checkpoints));
    start_ticker(app);
}

void wa_start(App& app, StoreWorkers workers) {
    auto started = start_store(app, std::move(workers));
    if (!started) return;
    start_store_threads(app, std::move(*started));
}

}  // namespace quilmera
