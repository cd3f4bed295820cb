#pragma once
// When the tick next tries again what the disk refused. A disk that runs
// full tends to stay full for a while, and each try costs work (a batch
// built and rolled back, a copy read whole): after a refusal the pause
// doubles from the tick's 10 s up to 30 s, never more, so that what waits
// is written within half a minute of room coming back.

#include <algorithm>
#include <cstdint>

namespace quilmera {

class RetryPause {
public:
    static constexpr std::int64_t kFirst = 10;
    static constexpr std::int64_t kLast = 30;

    bool due(std::int64_t now) const { return now >= next_; }
    void refused(std::int64_t now) {
        pause_ = pause_ == 0 ? kFirst : std::min(pause_ * 2, kLast);
        next_ = now + pause_;
    }
    // The disk took a write: the next tick tries at once.
    void reset() { next_ = 0, pause_ = 0; }

private:
    std::int64_t next_ = 0;
    std::int64_t pause_ = 0;
};

}  // namespace quilmera
