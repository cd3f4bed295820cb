#pragma once
// Outside addresses the shell relies on: the pages of the default services
// (links to the calendar's and the video call's hosts open inside the
// window) and the web search of the browser bar.

#include <string_view>

namespace quilmera {

inline constexpr std::string_view kMeetUrl = "https://meet.google.com/";
inline constexpr std::string_view kGmailUrl = "https://mail.google.com/mail/u/0/";
inline constexpr std::string_view kCalendarUrl = "https://calendar.google.com/calendar/u/0/r";
inline constexpr std::string_view kWhatsAppUrl = "https://web.whatsapp.com/";
// Takes the query in the key `q` at the path "/".
inline constexpr std::string_view kSearchUrl = "https://duckduckgo.com/";

}  // namespace quilmera
