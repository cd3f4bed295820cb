#include "pty/pty_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fmt/format.h>

namespace quilmera {

namespace {
constexpr int kEndChecks = 5;
constexpr auto kEndCheckInterval = std::chrono::milliseconds(50);

// Straight system calls: this glibc's <sys/pidfd.h> lacks C linkage for C++.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)); }
int send_signal(int pidfd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0u)); }
}  // namespace

Result<PtyChild> PtyChild::adopt(pid_t pid) {
    UniqueFd fd(open_pidfd(pid));
    if (!fd) return Err{fmt::format("suivi du processus {} impossible : {}", pid, std::strerror(errno))};
    return PtyChild(pid, std::move(fd));
}

Result<PtyChild> PtyChild::duplicate() const {
    UniqueFd fd(::fcntl(pidfd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd) return Err{fmt::format("suivi du processus {} impossible : {}", pid_, std::strerror(errno))};
    return PtyChild(pid_, std::move(fd));
}

Result<void> PtyChild::signal(int sig) const {
    if (send_signal(pidfd_.get(), sig) != 0)
        return Err{fmt::format("envoi du signal {} au processus {} impossible : {}", sig, pid_,
                               std::strerror(errno))};
    return {};
}

bool PtyChild::try_reap() const {
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG) == 0)
            return info.si_pid != 0;
        if (errno == EINTR) continue;
        return true;  // ECHILD: another holder has reaped it already
    }
}

void PtyChild::wait_and_reap() const {
    // A pidfd becomes readable when its process exits, reaped or not; polling
    // first keeps this from racing with another holder's reap.
    pollfd p{pidfd_.get(), POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    try_reap();
}

Result<Ending> PtyChild::end() const {
    TRY_VOID(signal(SIGHUP));
    for (int check = 0; check < kEndChecks; ++check) {
        if (check > 0) std::this_thread::sleep_for(kEndCheckInterval);
        if (try_reap()) return Ending::AfterHangup;
    }
    (void)signal(SIGKILL);  // fails only when it has just exited
    wait_and_reap();
    return Ending::Killed;
}

}  // namespace quilmera
