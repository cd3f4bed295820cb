#pragma once
// Voice notes fetched by the WhatsApp page: one file per message in
// <data>/whatsapp/audio, named from the message id.

#include <filesystem>
#include <string_view>

#include "common/result.hpp"
#include "wa/wa.hpp"

namespace quilmera {

// "mp3" for an MPEG type, "m4a" for MP4 or AAC, else "ogg" (case-sensitive
// substring tests on the MIME type).
std::string_view audio_extension(std::string_view mime);

// audio/{sanitize_id(id)}.{ext}: always inside the audio folder.
std::filesystem::path voice_note_path(const Wa& wa, std::string_view id, std::string_view mime);

// Decodes the Base64 text (blanks around it ignored), writes the file
// (replacing one of that name, never leaving a half-written file), records
// it on the message and queues the id for transcription. A bad text or a
// failed write answers the error and leaves the row and the queue as they
// were.
Result<void> save_voice_note(Wa& wa, std::string_view id, std::string_view b64, std::string_view mime);

// The message's voice note is given up: state 'echec', never tried again.
// A failed update is ignored.
void mark_voice_note_failed(Wa& wa, std::string_view id);

}  // namespace quilmera
