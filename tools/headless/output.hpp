#pragma once
// Serialised writing of whole JSON lines from any thread, kept so that the
// input can wait for a line to have been written.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <string>
#include <mutex>
#include <optional>
#include <vector>

#include "common/json.hpp"

namespace quilmera {

// Whether `line` holds `pattern`: every key of an object pattern present
// with a value that holds the pattern's in turn; any other value equal.
bool holds_pattern(const json& line, const json& pattern);

class LineOutput {
public:
    explicit LineOutput(std::FILE* out) : out_(out) {}
    // `json` lines go out with sorted keys, `ordered_json` ones as built.
    template <class Json>
    void write(const Json& line) {
        std::string text = dump_json(line);
        text += '\n';
        {
            std::lock_guard lock(mutex_);
            std::fwrite(text.data(), 1, text.size(), out_);
            std::fflush(out_);
            written_.push_back(json::parse(text));
        }
        written_cv_.notify_all();
    }

    // The `count`-th line written, so far or until `deadline`, that holds
    // `pattern`; none when there is none by then.
    std::optional<json> wait_for(const json& pattern, std::size_t count,
                                 std::chrono::steady_clock::time_point deadline);

    // Whether the text messages sent on the channel so far, end to end,
    // hold `text`, waiting until `deadline` for them to.
    bool wait_for_channel_text(std::int64_t channel, const std::string& text,
                               std::chrono::steady_clock::time_point deadline);

private:
    std::FILE* out_;
    std::mutex mutex_;
    std::condition_variable written_cv_;
    std::vector<json> written_;
};

}  // namespace quilmera
