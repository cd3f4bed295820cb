#pragma once
// Bringing the application up, in one order for the app and the headless
// host: every layer is wired together here, above them all, so that no
// layer reaches into one above it.

#include <vector>

#include "common/result.hpp"
#include "context/app_context.hpp"
#include "main/command.hpp"
#include "wa/store_workers.hpp"

namespace quilmera {

class App;

// The assistant's work that the store runs on its threads.
StoreWorkers assistant_workers();

// Every page command, as each subsystem declares it; each call makes new
// handlers (with state of their own, such as the web log's budget).
std::vector<Command> app_commands();

// Hands the terminal sessions to the App, gives its dispatcher every
// command, adds the WhatsApp page's scripts and installs the menu handler.
void wire_core(App& app);

// The start-up wiring, before the event loop: `wire_core`, then the
// application context (built on a thread of its own), whose access table,
// resolved from the commands the dispatcher holds, then checks every page
// call. The context, or the error that ends start-up.
Result<AppContext> wire_app(App& app);

// The setup hook: runs once on the main thread before the event loop
// delivers anything else.
Result<void> setup_app(App& app);

}  // namespace quilmera
