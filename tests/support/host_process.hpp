#pragma once
// Runs the headless host as a process: feeds it JSON lines, collects what it
// prints until it exits.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace quilmera::test {

struct HostRun {
    int exit_code = -1;
    std::vector<json> lines;  // every line printed, parsed
    std::vector<std::string> raw_lines;  // the same, as printed
    std::string stderr_text;

    // The answer line with this id (a number or a text), if any.
    std::optional<json> answer(const json& id) const;
    // Every line of the given kind ("event", "platform", "channel") whose
    // value equals `name` (any name when empty).
    std::vector<json> of_kind(const std::string& kind, const std::string& name = "") const;
    // Index of the first line equal to `line` in the output, or -1.
    int index_of(const json& line) const;
};

// The search path of the application under test unless the test gives one:
// the system's folders only, so that a tool that a developer installed
// elsewhere (a real claude in /usr/local/bin) is never started by a test.
inline constexpr const char* kTestPath = "/usr/bin:/bin";

// Starts the host with HOME set to `home` and PATH to kTestPath (plus `env`
// additions, which may replace them), writes
// `input` (one JSON object per element) and waits for it to end.
HostRun run_host(const std::filesystem::path& home, const std::vector<json>& input,
                 const std::map<std::string, std::string>& env = {});

// Input lines: a call from the shell page, and one from the WhatsApp page
// (the "whatsapp" web view at its address, unless `webview` says another).
json shell_call(json id, const std::string& cmd, json args = json::object());
json wa_call(json id, const std::string& cmd, json args, const std::string& webview = "whatsapp");

// Where the application keeps its data under the test's home folder, and
// the follow-up store's folder in it.
std::filesystem::path data_folder(const std::filesystem::path& home);
std::filesystem::path store_folder(const std::filesystem::path& home);

// The same with raw input text (for malformed lines).
HostRun run_host_text(const std::filesystem::path& home, const std::string& input,
                      const std::map<std::string, std::string>& env = {});

}  // namespace quilmera::test
