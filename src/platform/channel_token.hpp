#pragma once
// A page's streaming channel as it travels in a command's arguments: the
// text "__CHANNEL__:" followed by the channel's number.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quilmera {

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// Channels one page may hold. A channel is opened per terminal tab; a page
// that asks for more is flooding, and each one costs the core an entry.
inline constexpr std::size_t kMaxChannelsPerWebView = 256;

// The channel's number; none unless the whole text is the prefix and a
// decimal number.
std::optional<std::uint64_t> parse_channel_token(std::string_view text);

std::string channel_token(std::uint64_t channel);

// The refusal of a channel past the bound.
std::string too_many_channels_text();

}  // namespace quilmera
