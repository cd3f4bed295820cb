#include "common/utf8.hpp"

#include <glib.h>

namespace quilmera {

namespace {
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

std::size_t utf8_length(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if (!is_continuation(c)) ++n;
    return n;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
        if (seen == max_chars) return text.substr(0, i);
        ++seen;
    }
    return text;
}

bool utf8_valid(std::string_view text) {
    return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

}  // namespace quilmera
