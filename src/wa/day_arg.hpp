#pragma once
// The `day` argument of the dashboard and of the summary window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quilmera {

// Whether the whole text is a valid calendar date written "%Y-%m-%d".
bool is_day_text(std::string_view text);

// The argument when it is a valid "%Y-%m-%d" date (used unchanged), else the
// local day of `now`.
std::string day_or_today(const std::optional<std::string>& day, std::int64_t now);

}  // namespace quilmera
