#include "wa/day_arg.hpp"

#include <sstream>

#include <date/date.h>

#include "wa/clock.hpp"

namespace quilmera {

bool is_day_text(std::string_view text) {
    std::istringstream in{std::string(text)};
    date::year_month_day day{};
    in >> date::parse("%Y-%m-%d", day);
    // The whole text, so that nothing after the date reaches an address.
    return !in.fail() && in.peek() == std::char_traits<char>::eof() && day.ok();
}

std::string day_or_today(const std::optional<std::string>& day, std::int64_t now) {
    if (day && is_day_text(*day)) return *day;
    return day_of_ts(now);
}

}  // namespace quilmera
