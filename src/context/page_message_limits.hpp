#pragma once
// How large a page's message may be, by the web view that sends it. The
// bridge checks it before it reads the text (and the headless host before it
// dispatches), so that a page cannot hold the main loop with one huge text.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace quilmera {

// The WhatsApp page (https, in the "whatsapp" web view) sends voice notes:
// `wa_audio` with 16 MiB of audio is 22,369,624 characters of Base64, in a
// message of the page-text limit.
inline constexpr std::size_t kWhatsAppMessageLimit = kMaxPageJsonBytes;  // 24 MiB
// Every other page: the largest call of the app's own pages is a text the
// user typed (a WhatsApp message of 65,536 characters is at most 196,608
// bytes); the service pages send log lines and notifications.
inline constexpr std::size_t kPageMessageLimit = 1u << 20;  // 1 MiB

// The limit of a page in `webview`, an https page or not.
std::size_t page_message_limit(std::string_view webview, bool https);

// The refusal of a message larger than its web view's limit.
std::string message_too_large_text(std::size_t limit);

// The size of the message text the page API writes for this call (see
// kMessageTokenHead), token included.
std::size_t page_message_size(const std::string& command, const json& args);

}  // namespace quilmera
