#pragma once
// Page commands of the questions and the reply drafts.

namespace quilmera {

class App;

// wa_ask and wa_ask_reset (answered at once), wa_draft (answered later from
// a worker of a small pool: the main thread never waits for the tool).
void register_ask_commands(App& app);

}  // namespace quilmera
