#pragma once
// The answer of a native message dialog whose first button confirms.

#include <optional>
#include <string>
#include <string_view>

namespace quilmera {

// Confirmed when the dialog reports its OK choice ("OK", "Yes") or the
// confirming button's own label; any other answer, or the dialog closed,
// is not.
inline bool dialog_confirmed(const std::optional<std::string>& answer, std::string_view ok_label) {
    return answer && (*answer == ok_label || *answer == "OK" || *answer == "Yes");
}

}  // namespace quilmera
