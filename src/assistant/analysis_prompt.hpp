#pragma once
// The system prompt of every day-analysis run of the assistant tool. Its
// rules decide what the analysis stores, so the text is kept byte for byte.

#include <string_view>

namespace quilmera {

extern const std::string_view ANALYSIS_PROMPT;

}  // namespace quilmera
