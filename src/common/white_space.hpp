#pragma once
// Trimming by the Unicode White_Space property (not only ASCII blanks): the
// assistant's replies, page titles, notifications and what users type may
// carry no-break or ideographic spaces around a text.

#include <string>
#include <string_view>

namespace quilmera {

// The text without white space at either end. Expects valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// Whether the text is empty or white space only.
bool is_blank(std::string_view text);

// The pieces of the text between runs of white space, joined by one blank
// (no blank at either end). Expects valid UTF-8.
std::string collapse_white_space(std::string_view text);

}  // namespace quilmera
