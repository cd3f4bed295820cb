#include "wa/voice_notes.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "common/atomic_file.hpp"
#include "common/blanks.hpp"
#include "wa/base64.hpp"
#include "wa/text.hpp"

namespace quilmera {

namespace fs = std::filesystem;

namespace {

// Past this many notes of one sanitized name, something is wrong.
constexpr int kMaxNameSuffix = 1000;

// The longest name before the suffix and the extension: a folder entry
// holds 255 bytes, less the ".XXXXXX" of the file written beside, "-1000"
// and ".ogg".
constexpr std::size_t kMaxBaseBytes = 255 - 7 - 5 - 4;

const std::string kTooLarge =
    fmt::format("message vocal trop volumineux : au plus {} Mo", kMaxVoiceNoteBytes >> 20);

// The file path the message holds already (none before its first audio);
// an error when no voice note of that id is stored.
Result<std::optional<std::string>> stored_voice_note(Wa& wa, std::string_view id) {
    auto db = wa.db.lock();
    auto stmt = TRY(db->cached("SELECT audio FROM messages WHERE id=?1 AND type IN ('ptt','audio')"));
    TRY_VOID(stmt->bind(1, id));
    if (!TRY(stmt->step())) return Err{fmt::format("aucun message vocal enregistré sous l'identifiant {}", id)};
    return stmt->column_opt_text(0);
}

// The first free name of the note's file: the note's own file, or one that
// no other file holds (a dangling link counts as held). Another note's file
// would otherwise be overwritten, and transcribed for the wrong message.
Result<fs::path> voice_note_file(const Wa& wa, std::string_view id, std::string_view mime,
                                 const std::optional<std::string>& own) {
    std::string base = sanitize_id_within(id, kMaxBaseBytes);
    std::string_view extension = audio_extension(mime);
    for (int k = 1; k <= kMaxNameSuffix; ++k) {
        // sanitize_id never writes "-": a suffixed name is no other id's plain one.
        std::string name = k == 1 ? fmt::format("{}.{}", base, extension) : fmt::format("{}-{}.{}", base, k, extension);
        fs::path file = wa.dir / "audio" / name;
        if (own && file.string() == *own) return file;
        std::error_code ec;
        auto status = fs::symlink_status(file, ec);
        // A folder that cannot be read is for the write to report.
        if (ec || status.type() == fs::file_type::not_found) return file;
    }
    return Err{fmt::format("trop de messages vocaux nommés {}", base)};
}

// Unrecorded, the transcription would find no file and fail the note.
Result<void> record_voice_note_file(Wa& wa, std::string_view id, const fs::path& file) {
    auto db = wa.db.lock();
    auto stmt = TRY(db->cached("UPDATE messages SET audio=?1, audio_etat='file' WHERE id=?2"));
    TRY_VOID(stmt->bind_all(file.string(), id));
    return stmt->run();
}

// The cause of a write the disk refused, without the file's name: the
// page's log line names the note already, and a cause that every note
// meets (a full disk) is then one kind of failure, logged once a minute
// rather than once per note.
std::string write_cause(const fs::path& file, std::string error) {
    std::string named = file.filename().string() + " : ";
    if (error.starts_with(named)) error.erase(0, named.size());
    return error;
}

// The store could not keep the note: the page's report of a failure that
// follows must not mark it failed for good.
Err not_written(Wa& wa, std::string_view id, std::string error) {
    wa.unsaved.lock()->voice_notes.insert(std::string(id));
    return Err{std::move(error)};
}

}  // namespace

std::string_view audio_extension(std::string_view mime) {
    if (mime.find("mpeg") != std::string_view::npos) return "mp3";
    if (mime.find("mp4") != std::string_view::npos || mime.find("aac") != std::string_view::npos) return "m4a";
    return "ogg";
}

Result<void> save_voice_note(Wa& wa, std::string_view id, std::string_view b64, std::string_view mime) {
    std::string_view text = trim_blanks(b64);
    if (text.size() > kMaxVoiceNoteBase64) return Err{kTooLarge};
    auto stored = stored_voice_note(wa, id);
    if (!stored) {
        if (voice_note_waits_for_store(wa, id)) return not_written(wa, id, "message vocal pas encore enregistré");
        return Err{stored.error()};
    }
    const auto& own = *stored;
    auto bytes = TRY(decode_base64(text));
    if (bytes.size() > kMaxVoiceNoteBytes) return Err{kTooLarge};
    auto file = TRY(voice_note_file(wa, id, mime, own));
    // Written beside and renamed into place: a reader sees the old file or the new one.
    if (auto written = write_file_atomically(file, bytes); !written)
        return not_written(wa, id, write_cause(file, written.error()));
    if (auto recorded = record_voice_note_file(wa, id, file); !recorded) {
        // A file the message does not name would only take the next one's name.
        std::error_code ignored;
        if (!own || *own != file.string()) fs::remove(file, ignored);
        return not_written(wa, id, recorded.error());
    }
    wa.unsaved.lock()->voice_notes.erase(std::string(id));
    auto queue = wa.transcribe_tx.lock();
    if (*queue) (void)(*queue)->send(std::string(id));
    return {};
}

bool voice_note_waits_for_store(Wa& wa, std::string_view id) {
    auto unsaved = wa.unsaved.lock();
    const InMsg* held = unsaved->messages.find(std::string(id));
    return held && (held->kind == "ptt" || held->kind == "audio");
}

void mark_voice_note_failed(Wa& wa, std::string_view id) {
    // The store, not the download, failed that note: it stays to fetch.
    if (wa.unsaved.lock()->voice_notes.erase(std::string(id)) > 0) return;
    auto db = wa.db.lock();
    auto stmt = db->cached("UPDATE messages SET audio_etat='echec' WHERE id=?1");
    if (stmt && (*stmt)->bind(1, id)) (void)(*stmt)->run();
}

}  // namespace quilmera
