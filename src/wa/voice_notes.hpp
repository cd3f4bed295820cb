#pragma once
// Voice notes fetched by the WhatsApp page: one file per message in
// <data>/whatsapp/audio, named from the message id.

#include <cstddef>
#include <string_view>

#include "common/result.hpp"
#include "wa/wa.hpp"

namespace quilmera {

// The most audio one voice note may carry: 16 MiB, the ceiling WhatsApp
// puts on an audio file sent in a chat (an hour of a voice note is a few
// MB). The page sends it in Base64: at most 22,369,624 characters.
inline constexpr std::size_t kMaxVoiceNoteBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxVoiceNoteBase64 = (kMaxVoiceNoteBytes + 2) / 3 * 4;

// "mp3" for an MPEG type, "m4a" for MP4 or AAC, else "ogg" (case-sensitive
// substring tests on the MIME type).
std::string_view audio_extension(std::string_view mime);

// Checks that `id` is a stored voice note (type "ptt" or "audio") and that
// the audio is within `kMaxVoiceNoteBytes`, decodes the Base64 text (blanks
// around it ignored), writes the file (replacing the note's own earlier
// file, never leaving a half-written one), records it on the message and
// queues the id for transcription. The file is audio/{sanitize_id(id)}.{ext},
// with "-2", "-3"... before the extension when another note's file has that
// name (distinct ids may sanitize alike); a long id's name is cut to fit a
// folder entry (`sanitize_id_within`). The message's `audio` holds the path
// taken. Any failure answers its error and leaves the row and the queue as
// they were, and no new file; a write the disk refuses answers its cause
// without the file's name, the same for every note. When the store could
// not write the file or record it (a full disk), or its message itself
// waits for the store (`voice_note_waits_for_store`), the note is
// remembered as not written: the page's report of its failure then leaves
// it to fetch again.
Result<void> save_voice_note(Wa& wa, std::string_view id, std::string_view b64, std::string_view mime);

// A voice note whose message the store refused and that waits in memory to
// be written (`UnsavedCapture`): its audio is to be fetched once it is.
// Takes the `unsaved` lock: callable with the database lock held.
bool voice_note_waits_for_store(Wa& wa, std::string_view id);

// The message's voice note is given up: state 'echec', never tried again.
// A failed update is ignored. A note the store could not write is left as
// it is instead, once: the page tries it again, and the next pass's plan
// lists it while it is not fetched.
void mark_voice_note_failed(Wa& wa, std::string_view id);

}  // namespace quilmera
