#pragma once
// Trimming of ASCII white space.

#include <string_view>

namespace quilmera {

// The text without surrounding blanks (ASCII white space).
std::string_view trim_blanks(std::string_view text);

}  // namespace quilmera
