#pragma once
// The one-shot runs of the assistant tool `claude`: where it lives, how it
// is started, and how its reply is read.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/process.hpp"
#include "common/result.hpp"

namespace quilmera {

// A run that never ends would hold its caller (and the analysis guard)
// forever; past this bound the tool and its children are killed.
inline constexpr std::chrono::milliseconds kClaudeTimeLimit = std::chrono::minutes(10);

// The tool's path: the first of its usual places that exists (symbolic
// links followed), else the bare name "claude" for the search path.
std::string find_claude();
// The same search under the given home folder.
std::string find_claude_under(std::string_view home);
// The usual places, in search order: under the home folder, in the
// `claude_folders`, under the home folder again (an empty home leaves the
// two under it relative).
std::vector<std::string> claude_candidates(std::string_view home);

// Arguments of a one-shot run with this system text.
std::vector<std::string> claude_one_shot_args(std::string_view system);

// Starts the tool in `dir` with these arguments; a start failure comes back
// as "claude introuvable : " and the system's text.
Result<ChildProcess> start_claude(std::vector<std::string> args, const std::filesystem::path& dir,
                                  bool discard_stderr = false);

// Runs the tool once in `dir` on a system text and an input text; the reply,
// or a French (or system-worded) error text.
Result<std::string> run_claude(const std::filesystem::path& dir, std::string_view system,
                               std::string_view input, std::chrono::milliseconds limit = kClaudeTimeLimit);

// The reply carried by what a finished run printed (exit status ignored).
Result<std::string> read_claude_reply(const ProcessOutput& output);

// The JSON object spanning the first "{" to the last "}" of the text, if
// that span parses as one JSON value.
std::optional<json> extract_json_object(std::string_view text);

}  // namespace quilmera
