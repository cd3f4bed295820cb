#pragma once
// Turns a byte stream cut into arbitrary blocks into UTF-8 text, block by
// block: a character split between two blocks comes out whole with the
// second one, and each invalid sequence becomes one U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace quilmera {

inline constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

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

}  // namespace quilmera
