#pragma once
// Named events from the core to the shell page (web view "shell").

#include <cstdint>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace quilmera {

class App;

inline constexpr std::string_view kShellWebView = "shell";

// Every sender ignores the result; it reports a bad event name or the
// platform's delivery error.
Result<void> emit_to_shell(App& app, std::string_view event);
Result<void> emit_text_to_shell(App& app, std::string_view event, std::string_view text);
Result<void> emit_json_to_shell(App& app, std::string_view event, const json& value);
Result<void> emit_badge(App& app, std::string_view id, std::int64_t count);

// Event names: letters, digits, '-', '/', ':' and '_', at least one.
bool valid_event_name(std::string_view event);

}  // namespace quilmera
