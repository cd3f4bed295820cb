#pragma once
// The terminal sessions, by the page's tab id. One mutex guards the map and
// is held across a write, a resize and the whole ending of a session.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/unique_fd.hpp"
#include "pty/pty_child.hpp"
#include "pty/pty_process.hpp"

namespace quilmera {

class ChannelGate;
class Platform;

struct PtySession {
    // Declared in reverse: members are released writer, master, child.
    PtyChild child;
    UniqueFd master;
    UniqueFd writer;
};

class Ptys {
public:
    explicit Ptys(Platform& platform);
    // Ends the sessions still open and closes the readers' way to the pages.
    ~Ptys();
    Ptys(const Ptys&) = delete;
    Ptys& operator=(const Ptys&) = delete;

    // Starts the login shell in `cwd` on a terminal of `size`, its output
    // streamed to `channel`. A session already under `id` is replaced
    // without being ended.
    Result<void> spawn(std::uint32_t id, const std::string& cwd, PtySize size, std::uint64_t channel);
    // An unknown id is not an error for these three.
    Result<void> write(std::uint32_t id, std::string_view data);
    Result<void> resize(std::uint32_t id, PtySize size);
    void kill(std::uint32_t id);

private:
    std::shared_ptr<ChannelGate> gate_;
    std::mutex mutex_;
    std::map<std::uint32_t, PtySession> sessions_;
};

}  // namespace quilmera
