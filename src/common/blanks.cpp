/*
 * Trims ASCII white space from both ends of a view without copying; an empty or all-blank text
 * yields an empty view.
 */
#include "common/blanks.hpp"

namespace quilmera {

std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\r\f\v";
    auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace quilmera
