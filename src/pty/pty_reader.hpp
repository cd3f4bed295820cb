#pragma once
// The output side of a session: reads the master, turns the bytes into text
// and forwards each block as one channel message.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/unique_fd.hpp"
#include "pty/pty_child.hpp"

namespace quilmera {

class ChannelGate;

inline constexpr std::size_t kPtyReadBlock = 32 * 1024;

// Sent once when a session's output ends: a faint "[session terminée]" line.
inline constexpr std::string_view kPtyEndNotice = "\r\n\x1b[2m[session terminée]\x1b[0m\r\n";

// Sends the text; false when the page no longer listens.
using TextSink = std::function<bool(const std::string&)>;

// Reads `fd` until end of output, a read error or a refused message, then
// sends the end notice. Bytes of an unfinished character are dropped.
void pump_output(int fd, const TextSink& send);

// Starts the detached reader thread of a session: it pumps the output to
// `channel`, then reaps `child` once it has exited.
Result<void> start_pty_reader(UniqueFd fd, PtyChild child, std::shared_ptr<ChannelGate> gate,
                              std::uint64_t channel);

}  // namespace quilmera
