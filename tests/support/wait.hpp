#pragma once
// Waiting for a state, never for a time: a condition polled until it holds,
// with a deadline generous enough for a loaded machine (only a failing test
// waits it out).

#include <chrono>
#include <functional>

namespace quilmera::test {

inline constexpr std::chrono::milliseconds kStateTimeout = std::chrono::seconds(30);

// Polls `condition` every few milliseconds until it holds: whether it did
// before `timeout`.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kStateTimeout);

}  // namespace quilmera::test
