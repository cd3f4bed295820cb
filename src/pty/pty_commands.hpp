#pragma once
// The four terminal commands of the pages: pty_spawn, pty_write,
// pty_resize and pty_kill.

namespace quilmera {

class App;

void register_pty_commands(App& app);

}  // namespace quilmera
