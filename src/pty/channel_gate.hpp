#pragma once
// The way session readers reach the pages' streaming channels. Readers are
// detached threads that may outlive the sessions table; the gate is shared
// with them and closed when the table goes, so no reader touches the
// platform after that.

#include <cstdint>
#include <shared_mutex>
#include <string>

namespace quilmera {

class Platform;

class ChannelGate {
public:
    explicit ChannelGate(Platform& platform) : platform_(&platform) {}

    // Sends one text message; false when the page dropped the channel or the
    // gate is closed.
    bool send(std::uint64_t channel, const std::string& text);
    void close();

private:
    std::shared_mutex mutex_;
    Platform* platform_;
};

}  // namespace quilmera
