#include "pty/pty_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "pty/environment.hpp"

namespace quilmera {

namespace {

std::string errno_text() { return std::strerror(errno); }

Result<UniqueFd> duplicate_fd(int fd) {
    UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy) return Err{fmt::format("copie du descripteur du terminal impossible : {}", errno_text())};
    return copy;
}

struct PtyPair {
    UniqueFd master;
    UniqueFd slave;
};

// Both sides are close-on-exec, so no other program started by the
// application keeps the terminal open.
Result<PtyPair> open_pair(PtySize size) {
    auto fail = [](const char* step) {
        return Err{fmt::format("ouverture du pseudo-terminal impossible ({}) : {}", step, errno_text())};
    };
    PtyPair pair;
    pair.master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!pair.master) return fail("posix_openpt");
    if (::grantpt(pair.master.get()) != 0) return fail("grantpt");
    if (::unlockpt(pair.master.get()) != 0) return fail("unlockpt");
    std::array<char, 128> name{};
    if (::ptsname_r(pair.master.get(), name.data(), name.size()) != 0) return fail("ptsname");
    pair.slave.reset(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!pair.slave) return fail("open");
    TRY_VOID(resize_pty(pair.master.get(), size));
    return pair;
}

// The folder the program starts in: `cwd` when it is an existing directory,
// else the home folder of the program's environment (then of the account).
std::string start_folder(const PtyCommand& command) {
    std::error_code ec;
    if (!command.cwd.empty() && std::filesystem::is_directory(command.cwd, ec)) return command.cwd;
    if (auto home = env_value(command.env, "HOME"); home && !home->empty()) return std::string(*home);
    if (auto account = user_account(); account && !account->home.empty()) return account->home;
    return "/";
}

// What the child reports through the status pipe when it cannot start.
struct ChildFailure {
    int step;  // kFailedChdir or kFailedExec
    int error;
};
constexpr int kFailedChdir = 1;
constexpr int kFailedExec = 2;

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void exec_child(int slave, int status_fd, const char* folder, const char* program, char* const* argv,
                             char* const* envp) {
    // Dispositions set to "ignore" and the blocked mask survive exec: give
    // the shell a clean slate.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    for (int target : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (slave == target) ::fcntl(slave, F_SETFD, 0);  // dup2 onto itself keeps close-on-exec
        else ::dup2(slave, target);
    }
    // Descriptors another thread opened without close-on-exec.
    if (status_fd > 3) ::close_range(3, static_cast<unsigned>(status_fd) - 1, 0);
    ::close_range(static_cast<unsigned>(status_fd) + 1, UINT_MAX, 0);

    ChildFailure failure{kFailedExec, 0};
    if (::chdir(folder) != 0) {
        failure = {kFailedChdir, errno};
    } else {
        ::execve(program, argv, envp);
        failure.error = errno;
    }
    ssize_t ignored = ::write(status_fd, &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Waits for the child's verdict: the status pipe closes on a successful exec.
Result<void> read_child_status(int status_fd, const std::string& program, const std::string& folder) {
    ChildFailure failure{};
    ssize_t n;
    do {
        n = ::read(status_fd, &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return {};
    if (n != static_cast<ssize_t>(sizeof failure))
        return Err{fmt::format("lancement de {} impossible : {}", program, errno_text())};
    if (failure.step == kFailedChdir)
        return Err{fmt::format("impossible d’ouvrir le dossier {} : {}", folder, std::strerror(failure.error))};
    return Err{fmt::format("lancement de {} impossible : {}", program, std::strerror(failure.error))};
}

}  // namespace

Result<SpawnedPty> spawn_on_pty(const PtyCommand& command, PtySize size) {
    PtyPair pair = TRY(open_pair(size));
    // Both master handles are taken before the child exists, so a failure
    // here never leaves a process nobody can reach.
    UniqueFd reader = TRY(duplicate_fd(pair.master.get()));
    UniqueFd writer = TRY(duplicate_fd(pair.master.get()));

    // Everything the child needs is built before fork: after it, the child
    // of a multi-threaded process may not allocate.
    std::string folder = start_folder(command);
    std::vector<std::string> argv_texts{command.program};
    argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
    std::vector<std::string> env_texts = command.env;
    std::vector<char*> argv = c_strings(argv_texts);
    std::vector<char*> envp = c_strings(env_texts);

    int status_pipe[2];
    if (::pipe2(status_pipe, O_CLOEXEC) != 0)
        return Err{fmt::format("lancement de {} impossible : {}", command.program, errno_text())};
    UniqueFd status_read(status_pipe[0]);
    UniqueFd status_write(status_pipe[1]);

    const pid_t pid = ::fork();
    if (pid < 0) return Err{fmt::format("lancement de {} impossible : {}", command.program, errno_text())};
    if (pid == 0)
        exec_child(pair.slave.get(), status_write.get(), folder.c_str(), command.program.c_str(), argv.data(),
                   envp.data());

    status_write.reset();
    pair.slave.reset();  // the child has its own copies
    auto child = PtyChild::adopt(pid);
    if (!child) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return Err{child.error()};
    }
    if (auto started = read_child_status(status_read.get(), command.program, folder); !started) {
        child->wait_and_reap();
        return Err{started.error()};
    }
    return SpawnedPty{std::move(pair.master), std::move(reader), std::move(writer), std::move(child).value()};
}

Result<void> resize_pty(int master, PtySize size) {
    winsize ws{};
    ws.ws_row = size.rows;
    ws.ws_col = size.cols;
    if (::ioctl(master, TIOCSWINSZ, &ws) != 0)
        return Err{fmt::format("redimensionnement du terminal impossible : {}", errno_text())};
    return {};
}

Result<void> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err{fmt::format("écriture dans le terminal impossible : {}", errno_text())};
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace quilmera
