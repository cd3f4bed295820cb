#pragma once
// The log of the messages let go at the bound of those waiting for the
// store. A full disk during a history read lets records go at every batch:
// one line a minute at most, counting all let go since the line before, so
// that none goes untold and the log, likely on the same full disk, does
// not grow with every batch.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace quilmera {

// Records let go: all of them, and those that came only once (lost).
struct LetGo {
    std::size_t records = 0;
    std::size_t once_only = 0;
};

class LetGoLog {
public:
    static constexpr std::int64_t kLogEvery = 60;

    // Records let go at `now`: the line to write, when one is due.
    std::optional<std::string> let_go(LetGo count, std::int64_t now) {
        untold_.records += count.records;
        untold_.once_only += count.once_only;
        return line_due(now);
    }
    // The line still owed, once a minute has passed since the last one.
    std::optional<std::string> line_due(std::int64_t now);

private:
    // Far enough back that the first line is due at once.
    std::int64_t last_told_ = std::numeric_limits<std::int64_t>::min() / 2;
    LetGo untold_;
};

}  // namespace quilmera
