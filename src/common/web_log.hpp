#pragma once
// The application's one log file, ~/Library/Logs/Quilmera/web.log: one line
// "{seconds} [{tag}] {message}" per entry. Never fails from the caller's side.

#include <string_view>

namespace quilmera {

inline constexpr std::size_t kWebLogMaxChars = 500;

void web_log(std::string_view tag, std::string_view message);

// The line `web_log` would write for this time, tag and message (tests).
std::string web_log_line(long long seconds, std::string_view tag, std::string_view message);

}  // namespace quilmera
