#pragma once
// Strict standard Base64 (RFC 4648, section 4): the alphabet A-Z a-z 0-9 + /,
// padded with "=" to a multiple of 4 characters; anything else is refused.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quilmera {

// The decoded bytes, written once into a buffer of their final size.
Result<std::string> decode_base64(std::string_view text);

}  // namespace quilmera
