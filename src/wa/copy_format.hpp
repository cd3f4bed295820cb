#pragma once
// What stands for the way the Markdown copies are rendered: the code that
// writes them and the local zone over the times they show. A copy made
// under another rendering is written again.

#include <cstdint>
#include <optional>
#include <string>

#include "wa/sqlite.hpp"

namespace quilmera {

// The times of the stored messages, oldest and newest.
struct TimeSpan {
    std::int64_t first = 0;
    std::int64_t last = 0;
};
std::optional<TimeSpan> message_span(sql::Db& db);

// A hash of the text of a fixed sample of messages and of the local zone's
// offsets from the oldest message on (the zone's rules to come included):
// a zone whose rules change for any of those times changes it, a message
// that only extends the span does not.
std::string copy_format(const std::optional<TimeSpan>& span);

}  // namespace quilmera
