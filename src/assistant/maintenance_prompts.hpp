#pragma once
// The system prompts of the summary maintenance job.

#include <string_view>

namespace quilmera {

// Rewrites one stored day summary into the structured form.
extern const std::string_view kSummaryReformatPrompt;

// Rewrites a JSON list of {"id", "texte"} in the first person.
extern const std::string_view kFirstPersonPrompt;

}  // namespace quilmera
