/*
 * Searches the lines LineOutput has recorded, under its mutex, for a pattern or for channel text,
 * sleeping on the write notification until the deadline.
 */
#include "headless/output.hpp"

namespace quilmera {

bool holds_pattern(const json& line, const json& pattern) {
    // A non-object pattern, array included, must equal the line exactly; an empty object pattern
    // holds for any object line.
    if (!pattern.is_object()) return line == pattern;
    if (!line.is_object()) return false;
    for (const auto& [key, value] : pattern.items()) {
        auto it = line.find(key);
        if (it == line.end() || !holds_pattern(*it, value)) return false;
    }
    return true;
}

std::optional<json> LineOutput::wait_for(const json& pattern, std::size_t count,
                                         std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // checked persists across wakeups so each recorded line is tested once; seen counts matches,
    // so count 2 skips the first matching line.
    std::size_t seen = 0, checked = 0;
    std::optional<json> found;
    written_cv_.wait_until(lock, deadline, [&] {
        for (; checked < written_.size() && !found; ++checked)
            if (holds_pattern(written_[checked], pattern) && ++seen >= count) found = written_[checked];
        return found.has_value();
    });
    return found;
}

bool LineOutput::wait_for_channel_text(std::int64_t channel, const std::string& text,
                                       std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // Messages are joined in write order, so "he" then "llo" on one channel still match "hello".
    std::string stream;
    std::size_t checked = 0;
    return written_cv_.wait_until(lock, deadline, [&] {
        for (; checked < written_.size(); ++checked) {
            const json& line = written_[checked];
            auto number = line.find("channel");
            auto message = line.find("message");
            if (number != line.end() && *number == channel && message != line.end() && message->is_string())
                stream += message->get<std::string>();
        }
        return stream.find(text) != std::string::npos;
    });
}

}  // namespace quilmera
