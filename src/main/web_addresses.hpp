#pragma once
// Outside addresses the shell relies on: the default calendar and video-call
// services (links to them open inside the window) and the web search of the
// browser bar.

#include <optional>
#include <string>
#include <string_view>

namespace quilmera {

inline constexpr std::string_view kCalendarUrl = "https://calendar.google.com/";
inline constexpr std::string_view kMeetUrl = "https://meet.google.com/";
// Takes the query in the key `q` at the path "/".
inline constexpr std::string_view kSearchUrl = "https://duckduckgo.com/";

// The parts of an address that the shell looks at; none when the text does
// not parse as an absolute URL.
struct ParsedUrl {
    std::string scheme;  // lower case
    std::string host;    // empty when none
    std::string path;    // as written, percent escapes kept
};
std::optional<ParsedUrl> parse_url(std::string_view text);

}  // namespace quilmera
