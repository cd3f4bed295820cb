#include "wa/voice_notes.hpp"

#include <fmt/format.h>

#include "common/atomic_file.hpp"
#include "common/blanks.hpp"
#include "wa/base64.hpp"
#include "wa/text.hpp"

namespace quilmera {

std::string_view audio_extension(std::string_view mime) {
    if (mime.find("mpeg") != std::string_view::npos) return "mp3";
    if (mime.find("mp4") != std::string_view::npos || mime.find("aac") != std::string_view::npos) return "m4a";
    return "ogg";
}

std::filesystem::path voice_note_path(const Wa& wa, std::string_view id, std::string_view mime) {
    return wa.dir / "audio" / fmt::format("{}.{}", sanitize_id(id), audio_extension(mime));
}

Result<void> save_voice_note(Wa& wa, std::string_view id, std::string_view b64, std::string_view mime) {
    auto bytes = TRY(decode_base64(trim_blanks(b64)));
    auto file = voice_note_path(wa, id, mime);
    // Written beside and renamed into place: a reader sees the old file or the new one.
    TRY_VOID(write_file_atomically(file, bytes));
    {
        auto db = wa.db.lock();
        auto stmt = db->cached("UPDATE messages SET audio=?1, audio_etat='file' WHERE id=?2");
        if (stmt && (*stmt)->bind_all(file.string(), id)) (void)(*stmt)->run();
    }
    auto queue = wa.transcribe_tx.lock();
    if (*queue) (void)(*queue)->send(std::string(id));
    return {};
}

void mark_voice_note_failed(Wa& wa, std::string_view id) {
    auto db = wa.db.lock();
    auto stmt = db->cached("UPDATE messages SET audio_etat='echec' WHERE id=?1");
    if (stmt && (*stmt)->bind(1, id)) (void)(*stmt)->run();
}

}  // namespace quilmera
