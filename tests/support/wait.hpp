#pragma once
// Waiting for a state, never for a time: a condition polled until it holds,
// with a deadline generous enough for a loaded machine (only a failing test
// waits it out).

#include <chrono>
#include <functional>

namespace quilmera::test {

inline constexpr std::chrono::milliseconds kStateTimeout = std::chrono::seconds(30);

// Polls `condition` until it holds, soon after the call and then every 80 ms
// at most: whether it did before `timeout`.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kStateTimeout);

}  // namespace quilmera::test
