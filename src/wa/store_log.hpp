#pragma once
// The web-log tag of the capture, the analysis, the transcription and the
// questions.

#include <string_view>

namespace quilmera {

inline constexpr std::string_view kStoreLogTag = "suivi";

}  // namespace quilmera
