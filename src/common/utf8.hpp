#pragma once
// Character-level helpers on UTF-8 text. "Character" means a Unicode scalar
// value; stray continuation bytes of invalid input count with their lead.

#include <cstddef>
#include <string>
#include <string_view>

namespace quilmera {

// Number of characters in the text.
std::size_t utf8_length(std::string_view text);

// The first `max_chars` characters of the text (the whole text when shorter);
// never cuts inside a multi-byte character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_chars);

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool utf8_valid(std::string_view text);

}  // namespace quilmera
