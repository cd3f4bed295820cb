#pragma once
// The voice-note transcription worker: one thread that turns each stored
// voice note into French text with ffmpeg (to 16 kHz mono WAV) and
// whisper-cli, stores it on the message, re-indexes the message and marks
// the store as having messages to analyse. A note that fails is marked
// 'echec' and logged, never tried again.

#include <chrono>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "wa/id_queue.hpp"
#include "wa/wa.hpp"

namespace quilmera {

class App;

// How long each outside tool may run on one note before it is killed and
// the note fails: a broken file or a stuck tool must not hold up every note
// queued after it. Whisper gets room for long notes on a slow machine.
struct TranscriptionLimits {
    std::chrono::milliseconds ffmpeg = std::chrono::minutes(5);
    std::chrono::milliseconds whisper = std::chrono::minutes(30);
};

// Starts the worker with `app.spawn`; it takes ids from `queue` in order.
void start_transcription_worker(App& app, std::shared_ptr<Wa> wa, IdReceiver queue,
                                TranscriptionLimits limits = {});

// The worker's body: transcribes the queued ids one at a time until the
// queue closes or `stop` is requested.
void transcription_worker(App& app, Wa& wa, IdReceiver& queue, std::stop_token stop,
                          const TranscriptionLimits& limits = {});

// Transcribes one voice note, success and failure paths included. Its
// temporary files live in a folder of the run's own (mode 0700), removed
// when the note is done. When `stop` ends a tool run, or the text cannot be
// stored, the note is left in state 'file' (queued again at the next start).
void transcribe_voice_note(App& app, Wa& wa, std::string_view id, std::stop_token stop,
                           const TranscriptionLimits& limits = {});

// The temporary WAV file of a message: "zem-{sanitized id}.wav" in the
// run's private folder, a long id cut to fit (`sanitize_id_within`). whisper-cli writes its text beside it, the same path
// with ".txt" in place of ".wav".
std::filesystem::path transcription_wav_path(const std::filesystem::path& folder, std::string_view id);

}  // namespace quilmera
