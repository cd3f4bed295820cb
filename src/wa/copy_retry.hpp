#pragma once
// The chats whose Markdown copy could not be written (a full disk, a
// folder gone): the tick tries them again after a pause (`RetryPause`), so
// that the copies match the store once the disk has room again without
// waiting for the chat to change or for the next start. The failure of
// each is logged once, not at every try.

#include <cstdint>
#include <set>
#include <string>

#include "wa/retry_pause.hpp"

namespace quilmera {

class CopyRetry {
public:
    // The chats to try again now, taken from those that wait: none before
    // the pause has passed.
    std::set<std::string> take_due(std::int64_t now);
    // The chats whose failure was logged and that have not been written since.
    const std::set<std::string>& failing() const { return failing_; }
    // A round of copies ended: those of `failed` wait for the next try; the
    // others of `tried` were written (or needed no copy).
    void after(const std::set<std::string>& tried, const std::set<std::string>& failed, std::int64_t now);

private:
    std::set<std::string> waiting_;
    std::set<std::string> failing_;
    RetryPause pause_;
};

}  // namespace quilmera
