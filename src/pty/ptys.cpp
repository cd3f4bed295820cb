/*
 * Keeps one terminal session per tab id in a mutex-guarded map. spawn starts the process and its
 * detached reader, then files the session; write, resize and kill look the id up under the same
 * lock.
 */
#include "pty/ptys.hpp"

#include <optional>

#include "pty/channel_gate.hpp"
#include "pty/pty_reader.hpp"
#include "pty/session_command.hpp"

namespace quilmera {

Ptys::Ptys(Platform& platform) : gate_(std::make_shared<ChannelGate>(platform)) {}

// The reader threads hold their own shared_ptr copies of this gate, so it outlives the Ptys;
// closing it here reaches those threads too.
Ptys::~Ptys() {
    gate_->close();
    std::lock_guard lock(mutex_);
    for (auto& [id, session] : sessions_) (void)session.child.end();
}

Result<void> Ptys::spawn(std::uint32_t id, const std::string& cwd, PtySize size, std::uint64_t channel) {
    SpawnedPty pty = TRY(spawn_on_pty(session_command(cwd), size));
    // The reader thread gets a second handle on the child and reaps it. If duplicating fails, that
    // error takes the same failure path as a reader that did not start.
    auto reap_handle = pty.child.duplicate();
    Result<void> reader = reap_handle ? start_pty_reader(std::move(pty.reader), std::move(reap_handle).value(),
                                                         gate_, channel)
                                      : Result<void>(Err{reap_handle.error()});
    if (!reader) {
        // Nothing will ever read this session: do not leave its shell behind.
        (void)pty.child.end();
        return reader;
    }

    PtySession session{std::move(pty.child), std::move(pty.master), std::move(pty.writer)};
    // It is declared outside the locked block, so the old session's handles close only after the
    // mutex is released.
    std::optional<PtySession> replaced;
    {
        std::lock_guard lock(mutex_);
        if (auto node = sessions_.extract(id); !node.empty()) replaced = std::move(node.mapped());
        sessions_.emplace(id, std::move(session));
    }
    // `replaced` goes here, unended: its process and its reader carry on.
    return {};
}

// A blocking write holds the mutex, so every other session's write, resize and kill waits for it.
Result<void> Ptys::write(std::uint32_t id, std::string_view data) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return {};
    // Writes go straight to the descriptor: there is no buffer to flush.
    return write_all(it->second.writer.get(), data);
}

Result<void> Ptys::resize(std::uint32_t id, PtySize size) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return {};
    return resize_pty(it->second.master.get(), size);
}

void Ptys::kill(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    // The node is declared after the guard and is destroyed first, so the writer and master close
    // while the mutex is still held.
    auto node = sessions_.extract(id);
    if (node.empty()) return;
    (void)node.mapped().child.end();
}

}  // namespace quilmera
