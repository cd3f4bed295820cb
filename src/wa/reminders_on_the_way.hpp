#pragma once
// The follow-up reminders handed to the desktop and not yet answered for.
// An item is marked shown only once the desktop has taken its notification,
// so while it is on its way a second run must not hand it over again; one
// the desktop did not take is tried again by a later run.

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace quilmera {

class RemindersOnTheWay {
public:
    // One log line a minute at most while the desktop refuses them.
    static constexpr std::int64_t kLogEvery = 60;

    // False when the item is on its way already.
    bool take(std::int64_t id) { return ids_.insert(id).second; }
    // The desktop took it, and its mark is written (or failed).
    void shown(std::int64_t id) { ids_.erase(id); }
    // The desktop did not take it at `now`: the log line to write, when one
    // is due, counting the refusals since the last one.
    std::optional<std::string> refused(std::int64_t id, std::int64_t now, std::string_view error) {
        ids_.erase(id);
        ++untold_;
        if (now >= last_told_ && now - last_told_ < kLogEvery) return std::nullopt;
        last_told_ = now;
        auto count = std::exchange(untold_, 0);
        return fmt::format("{} rappel(s) non affiché(s) : {} ; nouvel essai automatique", count, error);
    }

private:
    std::set<std::int64_t> ids_;
    std::int64_t last_told_ = std::numeric_limits<std::int64_t>::min() / 2;
    std::int64_t untold_ = 0;
};

}  // namespace quilmera
