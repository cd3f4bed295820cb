/*
 * Locates the claude executable, starts it as a child process in a given folder with one-shot
 * arguments, and turns its printed JSON envelope into the reply text. run_claude chains
 * start_claude, communicate under the time limit and read_claude_reply. Each step's failure comes
 * back as an error text.
 */
#include "assistant/claude_tool.hpp"

#include <system_error>

#include <fmt/format.h>

#include "assistant/json_fields.hpp"
#include "assistant/tool_locator.hpp"
#include "common/white_space.hpp"
#include "common/home.hpp"
#include "common/utf8.hpp"

namespace quilmera {

namespace {

constexpr std::size_t kErrorChars = 300;

std::string first_chars(std::string_view text, std::size_t n) { return std::string(utf8_prefix(text, n)); }

}  // namespace

// Example: home /h gives /h/.local/bin/claude, then each claude_folders entry joined with claude,
// then /h/.claude/local/claude.
std::vector<std::string> claude_candidates(std::string_view home) {
    std::filesystem::path base(home);
    std::vector<std::string> candidates{base / ".local/bin/claude"};
    for (const auto& folder : claude_folders()) candidates.push_back(folder / "claude");
    candidates.push_back(base / ".claude/local/claude");
    return candidates;
}

std::string find_claude_under(std::string_view home) {
    for (auto& candidate : claude_candidates(home)) {
        std::error_code ec;
        // An error reported by exists, such as a permission failure, counts as not found, and the
        // search goes on.
        if (std::filesystem::exists(candidate, ec)) return candidate;
    }
    return "claude";
}

std::string find_claude() { return find_claude_under(home_dir().string()); }

// The empty strings after --setting-sources and --tools are passed as real empty arguments.
std::vector<std::string> claude_one_shot_args(std::string_view system) {
    return {"-p",
            "--model",
            "haiku",
            "--fallback-model",
            "sonnet",
            "--setting-sources",
            "",
            "--tools",
            "",
            "--no-session-persistence",
            "--output-format",
            "json",
            "--system-prompt",
            std::string(system)};
}

Result<std::string> run_claude(const std::filesystem::path& dir, std::string_view system,
                               std::string_view input, std::chrono::milliseconds limit) {
    auto child = TRY(start_claude(claude_one_shot_args(system), dir));
    auto output = TRY(child.communicate(input, limit));
    return read_claude_reply(output);
}

Result<ChildProcess> start_claude(std::vector<std::string> args, const std::filesystem::path& dir,
                                  bool discard_stderr) {
    auto child = ChildProcess::start({find_claude(), std::move(args), dir, discard_stderr});
    if (!child) return Err{fmt::format("claude introuvable : {}", child.error())};
    return child;
}

// Standard error is decoded only to be shown before the output in the unreadable-reply message,
// which is cut to the first 300 characters as utf8_prefix counts them.
Result<std::string> read_claude_reply(const ProcessOutput& output) {
    std::string out = decode_utf8_lossy(output.out);
    json value;
    try {
        value = json::parse(trim_white_space(out));
    } catch (const json::exception&) {
        std::string shown = decode_utf8_lossy(output.err) + out;
        return Err{fmt::format("réponse illisible : {}", first_chars(shown, kErrorChars))};
    }
    auto result = text_member(value, "result");
    // is_error takes precedence over result; a successful envelope without result text gives an
    // empty string.
    if (flag_member(value, "is_error"))
        return Err{result ? first_chars(*result, kErrorChars) : std::string("erreur Claude")};
    return result.value_or("");
}

// Prose or fences around the object are tolerated. Two separate objects make the span fail to
// parse and give nullopt.
std::optional<json> extract_json_object(std::string_view text) {
    auto first = text.find('{');
    auto last = text.rfind('}');
    if (first == std::string_view::npos || last == std::string_view::npos || last < first) return std::nullopt;
    try {
        return json::parse(text.substr(first, last - first + 1));
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace quilmera
