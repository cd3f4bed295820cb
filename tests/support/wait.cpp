#include "support/wait.hpp"

#include <algorithm>
#include <thread>

namespace quilmera::test {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Soon after a step most states hold within a few milliseconds; a state
    // that takes longer is polled less often: each poll may cost a round trip
    // to a page or a reading of the store, and the suite's apps are short of
    // processor time, not of milliseconds.
    std::chrono::milliseconds pause(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(80));
    }
    return true;
}

}  // namespace quilmera::test
