#pragma once
// A started child process, known by a pidfd so that signals and waits can
// never reach another process that reused its pid. Several holders may wait
// for the same child (each with its own descriptor); whoever comes first
// reaps it, the others see it gone.

#include <sys/types.h>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace quilmera {

// How `PtyChild::end` got the process to stop.
enum class Ending {
    AfterHangup,  // it exited within the grace period after SIGHUP
    Killed,       // it was still running and got SIGKILL
};

class PtyChild {
public:
    PtyChild(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
    PtyChild(PtyChild&&) = default;
    PtyChild& operator=(PtyChild&&) = default;

    // Takes ownership of a freshly forked child that nobody has waited for.
    static Result<PtyChild> adopt(pid_t pid);

    pid_t pid() const { return pid_; }

    // A second handle on the same process (for a thread that reaps it).
    Result<PtyChild> duplicate() const;

    Result<void> signal(int sig) const;
    // True once the process has exited; reaps it when it is a zombie.
    bool try_reap() const;
    // Blocks until the process has exited, then reaps it.
    void wait_and_reap() const;

    // SIGHUP, then up to five checks 50 ms apart (the first at once), then
    // SIGKILL; the process is reaped in every case but a failed SIGHUP.
    Result<Ending> end() const;

private:
    pid_t pid_ = -1;
    UniqueFd pidfd_;
};

}  // namespace quilmera
