#pragma once
// Questions about the stored conversations: one streaming run of the
// assistant tool per question, allowed to query suivi.db read-only through
// sqlite3. The page hears "wa-ask" events: one "progress" per query the tool
// makes, then exactly one "answer" or "error". Successive questions resume
// the tool's session until the page resets it.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/claude_tool.hpp"
#include "main/command.hpp"
#include "wa/wa.hpp"

namespace quilmera {

class App;

// A question that runs past this is killed and answered with an error.
inline constexpr std::chrono::milliseconds kAskTimeLimit = kClaudeTimeLimit;

inline constexpr std::string_view kAskBusy = "Une question est déjà en cours.";
inline constexpr std::string_view kAskProgressText = "Recherche dans les conversations…";

// The command line of the streaming run, with "--resume" when a session is held.
std::vector<std::string> ask_args(std::string_view system, const std::optional<std::string>& session);

// The thread body of one accepted question: runs the tool, emits the events
// and clears `Wa.ask_running`. A stop request (the application closing)
// ends the run without an event.
void ask_run(App& app, Wa& wa, const std::string& question, std::stop_token stop = {},
             std::chrono::milliseconds limit = kAskTimeLimit);

// wa_ask and wa_ask_reset.
std::vector<Command> question_commands();

}  // namespace quilmera
