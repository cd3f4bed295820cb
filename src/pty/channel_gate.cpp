/*
 * Sends share the lock and may run together; close takes it exclusively, so it waits for any send
 * in progress.
 */
#include "pty/channel_gate.hpp"

#include <mutex>

#include "platform/platform.hpp"

namespace quilmera {

bool ChannelGate::send(std::uint64_t channel, const std::string& text) {
    std::shared_lock lock(mutex_);
    return platform_ && platform_->channel_send(channel, json(text));
}

void ChannelGate::close() {
    std::unique_lock lock(mutex_);
    platform_ = nullptr;
}

}  // namespace quilmera
