#pragma once
// The capture commands of the WhatsApp page.

#include <vector>

#include "main/command.hpp"

namespace quilmera {

// wa_ingest, wa_sync_plan, wa_last_ts, wa_full_done, wa_synced, wa_progress,
// wa_audio_needed, wa_audio and wa_audio_failed.
std::vector<Command> capture_commands();

}  // namespace quilmera
