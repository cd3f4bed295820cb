#include "pty/pty_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/utf8.hpp"
#include "pty/channel_gate.hpp"

namespace quilmera {

void pump_output(int fd, const TextSink& send) {
    std::vector<char> buffer(kPtyReadBlock);
    Utf8StreamDecoder decoder;
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        // 0 is the end of output; a master whose slave side is closed
        // reports EIO, which ends it too.
        if (n <= 0) break;
        std::string text = decoder.decode({buffer.data(), static_cast<std::size_t>(n)});
        if (!text.empty() && !send(text)) break;
    }
    (void)send(std::string(kPtyEndNotice));
}

Result<void> start_pty_reader(UniqueFd fd, PtyChild child, std::shared_ptr<ChannelGate> gate,
                              std::uint64_t channel) {
    try {
        std::thread([fd = std::move(fd), child = std::move(child), gate = std::move(gate), channel]() mutable {
            pump_output(fd.get(), [&](const std::string& text) { return gate->send(channel, text); });
            fd.reset();
            // Whoever ends the session may reap it first; otherwise (it ended
            // by itself, or its tab id was reused) this is the only waiter.
            child.wait_and_reap();
        }).detach();
    } catch (const std::system_error& e) {
        return Err{fmt::format("démarrage de la lecture du terminal impossible : {}", e.what())};
    }
    return {};
}

}  // namespace quilmera
