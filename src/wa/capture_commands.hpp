#pragma once
// The store's page commands and record readers.

namespace quilmera {

class App;

// Registers the `InMsg` list reader and the handlers of the capture
// commands (wa_ingest, wa_sync_plan, wa_last_ts, wa_full_done, wa_synced,
// wa_progress, wa_audio_needed, wa_audio, wa_audio_failed).
void register_wa_commands(App& app);

}  // namespace quilmera
