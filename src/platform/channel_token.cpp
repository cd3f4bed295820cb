/*
 * Converts between a channel number and its token text, and words the refusal given past the
 * per-page channel bound.
 */
#include "platform/channel_token.hpp"

#include <charconv>

namespace quilmera {

// The whole rest must be decimal digits: "__CHANNEL__:42" gives 42, while "__CHANNEL__:42x",
// "__CHANNEL__:" and a number above the largest 64-bit value all give none.
std::optional<std::uint64_t> parse_channel_token(std::string_view text) {
    if (!text.starts_with(kChannelPrefix)) return std::nullopt;
    auto digits = text.substr(kChannelPrefix.size());
    std::uint64_t id = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return id;
}

std::string channel_token(std::uint64_t channel) { return std::string(kChannelPrefix) + std::to_string(channel); }

std::string too_many_channels_text() {
    return "trop de canaux ouverts par cette page (" + std::to_string(kMaxChannelsPerWebView) + " au plus)";
}

}  // namespace quilmera
