#include "assistant/transcription.hpp"

#include <fstream>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "assistant/tool_locator.hpp"
#include "common/private_folder.hpp"
#include "common/white_space.hpp"
#include "common/process.hpp"
#include "common/utf8.hpp"
#include "common/web_log.hpp"
#include "main/app.hpp"
#include "main/events.hpp"
#include "wa/copy_record.hpp"
#include "wa/store_access.hpp"
#include "wa/store_log.hpp"
#include "wa/text.hpp"
#include "wa/voice_notes.hpp"

namespace quilmera {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoFile = "fichier absent";
constexpr std::string_view kNoModel = "modèle whisper introuvable";
constexpr std::string_view kFfmpegFailed = "conversion ffmpeg échouée";
constexpr std::string_view kWhisperFailed = "whisper a échoué";

void on_transcription_failed(Wa& wa, std::string_view id, std::string_view reason) {
    web_log(kStoreLogTag, fmt::format("transcription {} : {}", utf8_suffix(id, 12), reason));
    mark_voice_note_failed(wa, id);
}

// The stored audio path of the message; none when the query fails, there is
// no such message or the value is not text.
std::optional<std::string> audio_path_of(Wa& wa, std::string_view id) {
    auto db = wa.db.lock();
    auto stmt = db->cached("SELECT audio FROM messages WHERE id=?1");
    if (!stmt || !(*stmt)->bind(1, id)) return std::nullopt;
    auto row = (*stmt)->step();
    if (!row || !*row || (*stmt)->column_type(0) != sql::ColumnType::Text) return std::nullopt;
    return (*stmt)->column_text(0);
}

enum class ToolEnd { Succeeded, Failed, Stopped };

// Runs an outside tool in the store folder with nothing on its standard
// input (so that it can never read the application's) and its output
// dropped; it succeeded when it exited with 0 within its bound.
ToolEnd run_tool(const Wa& wa, std::string program, std::vector<std::string> args, std::chrono::milliseconds limit,
                 std::stop_token stop) {
    ProcessSpec spec{std::move(program), std::move(args), wa.dir, true};
    auto run = run_process(spec, "", limit, stop);
    if (!run) return stop.stop_requested() ? ToolEnd::Stopped : ToolEnd::Failed;
    return run->exit_code == 0 ? ToolEnd::Succeeded : ToolEnd::Failed;
}

// The file as UTF-8 text; empty when it is missing, unreadable or not UTF-8.
std::string read_utf8_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad() || !utf8_valid(bytes)) return {};
    return bytes;
}

// The text, the message's index entry and its chat's export mark land
// together or not at all: a text stored without its index entry would stay
// out of search for good.
Result<void> write_transcription(Wa& wa, std::string_view id, const std::string& text) {
    auto db = wa.db.lock();
    auto transaction = TRY(sql::Transaction::begin(*db));
    {
        auto update = TRY(db->cached("UPDATE messages SET transcription=?1, audio_etat='fait', analyse=0 WHERE id=?2"));
        TRY_VOID(update->bind_all(text, id));
        TRY_VOID(update->run());
    }
    std::optional<std::string> chat;
    {
        auto row = TRY(db->cached("SELECT n, chat_id FROM messages WHERE id=?1"));
        TRY_VOID(row->bind(1, id));
        if (TRY(row->step())) {
            std::int64_t n = row->column_int(0);
            chat = row->column_text(1);
            row->reset();
            TRY_VOID(fts_reindex_checked(*db, n));
        }
    }
    // The chat's copy shows the transcription: counted with it. Without the
    // count only a stop before the next tick would leave the copy behind.
    if (auto noted = chat ? note_copy_changes(*db, {*chat}) : Result<void>(); !noted && db->transaction_lost())
        return Err{noted.error()};
    TRY_VOID(transaction.commit());
    if (chat) wa.touched_chats.lock()->insert(std::move(*chat));
    return {};
}

void store_transcription(App& app, Wa& wa, std::string_view id, const std::string& text) {
    if (auto written = write_transcription(wa, id, text); !written) {
        // Nothing was written: the note stays queued ('file') and is
        // transcribed again at the next start.
        web_log(kStoreLogTag, fmt::format("transcription {} : enregistrement impossible : {}", utf8_suffix(id, 12),
                                          written.error()));
        return;
    }
    wa.pending = true;
    (void)emit_to_shell(app, "wa-updated");
}

}  // namespace

fs::path transcription_wav_path(const fs::path& folder, std::string_view id) {
    // "zem-" and ".wav" (or the ".txt" whisper-cli writes) within a folder entry's 255 bytes.
    return folder / fmt::format("zem-{}.wav", sanitize_id_within(id, 255 - 4 - 4));
}

void transcribe_voice_note(App& app, Wa& wa, std::string_view id, std::stop_token stop,
                           const TranscriptionLimits& limits) {
    auto audio = audio_path_of(wa, id);
    if (!audio) return on_transcription_failed(wa, id, kNoFile);
    auto model = find_whisper_model();
    if (!model) return on_transcription_failed(wa, id, kNoModel);

    // A folder of this run's own: in a shared temporary folder another user
    // could otherwise plant the text file, or a link in place of the WAV.
    // Removed with what it holds when the note is done, whatever the outcome.
    auto folder = PrivateFolder::make("zem-");
    if (!folder) {
        // The note stays queued ('file') and is tried again at the next start.
        web_log(kStoreLogTag, fmt::format("transcription {} : dossier temporaire impossible à créer : {}",
                                          utf8_suffix(id, 12), folder.error()));
        return;
    }
    fs::path wav = transcription_wav_path(folder->path(), id);
    fs::path base = fs::path(wav).replace_extension();
    fs::path text_file = base.string() + ".txt";

    auto converted = run_tool(wa, find_tool("ffmpeg"),
                              {"-y", "-loglevel", "error", "-i", *audio, "-ar", "16000", "-ac", "1", "-c:a",
                               "pcm_s16le", wav.string()},
                              limits.ffmpeg, stop);
    if (converted != ToolEnd::Succeeded) {
        if (converted == ToolEnd::Stopped) return;
        return on_transcription_failed(wa, id, kFfmpegFailed);
    }

    auto heard = run_tool(wa, find_tool("whisper-cli"),
                          {"-m", model->string(), "-l", "fr", "-t", "6", "-nt", "-np", "-otxt", "-of", base.string(),
                           "-f", wav.string()},
                          limits.whisper, stop);
    std::string text = read_utf8_file(text_file);
    if (heard == ToolEnd::Stopped) return;
    if (heard == ToolEnd::Failed) return on_transcription_failed(wa, id, kWhisperFailed);

    store_transcription(app, wa, id, collapse_white_space(text));
}

void transcription_worker(App& app, Wa& wa, IdReceiver& queue, std::stop_token stop,
                          const TranscriptionLimits& limits) {
    while (auto id = queue.receive(stop)) {
        if (stop.stop_requested()) return;
        transcribe_voice_note(app, wa, *id, stop, limits);
    }
}

void start_transcription_worker(App& app, std::shared_ptr<Wa> wa, IdReceiver queue, TranscriptionLimits limits) {
    // The thread body must be copyable; the receiving end is not.
    auto receiver = std::make_shared<IdReceiver>(std::move(queue));
    app.spawn([&app, wa = std::move(wa), receiver, limits](std::stop_token stop) {
        transcription_worker(app, *wa, *receiver, stop, limits);
    });
}

}  // namespace quilmera
