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

// The last `count` characters of the text (the whole text when shorter).
std::string_view utf8_suffix(std::string_view text, std::size_t count);

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool utf8_valid(std::string_view text);

inline constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// Turns a byte stream cut into arbitrary blocks into UTF-8 text, block by
// block: a character split between two blocks comes out whole with the
// second one, and each invalid sequence (its maximal ill-formed prefix)
// becomes one U+FFFD.
class Utf8StreamDecoder {
public:
    // The text of `bytes` appended to what earlier calls left over. An
    // incomplete character at the end (at most 3 bytes) is held back for
    // the next call.
    std::string decode(std::string_view bytes);

    // Bytes held back so far.
    std::size_t pending() const { return carry_.size(); }

private:
    std::string carry_;
};

// Bytes as text: invalid UTF-8 sequences become U+FFFD, one per maximal
// invalid subpart (the usual lossy decoding), an unfinished character at
// the end included.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace quilmera
