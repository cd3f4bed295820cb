#pragma once
// Bringing the application up: every subsystem registers its commands, then
// the setup steps run on the main thread before any other event.

#include "common/result.hpp"

namespace quilmera {

class App;

// Registers the handlers and record readers of every subsystem.
void register_commands(App& app);

// The setup hook: runs once on the main thread before the event loop
// delivers anything else.
Result<void> setup_app(App& app);

}  // namespace quilmera
