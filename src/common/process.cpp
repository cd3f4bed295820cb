#include "common/process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>
#include <gio/gunixinputstream.h>
#include <gio/gunixoutputstream.h>
#include <glib-unix.h>

namespace quilmera {

namespace {

using Clock = std::chrono::steady_clock;

// A write to a pipe whose reader has gone must fail with EPIPE, not end the
// application; children get the default disposition back (see below).
void ignore_sigpipe_once() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// A pipe that nobody writes to. Its write end lives in the application
// alone (close-on-exec: no program started inherits it), so when the
// application ends, however it ends, the kernel closes it and every read
// end sees the end of the file. -1 when the pipe could not be made.
int lifeline_read_end() {
    static const int read_end = [] {
        int fds[2];
        return ::pipe2(fds, O_CLOEXEC) == 0 ? fds[0] : -1;
    }();
    return read_end;
}

// What the child needs to know, filled before the fork.
struct ChildSetup {
    pid_t application;
    int lifeline;
};

// Closes every descriptor but `keep`.
void close_all_but(int keep) {
    bool closed = (keep == 0 || ::close_range(0, static_cast<unsigned>(keep) - 1, 0) == 0) &&
                  ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0) == 0;
    if (closed) return;
    for (int fd = 0; fd < 65536; ++fd)
        if (fd != keep) ::close(fd);
}

// The watcher of a program's process group: a fork of the child, in the
// child's group, that waits for the application's end on the lifeline and
// then kills the whole group (the program and whatever it started). It ends
// with the program, which is its parent. It does not hang on the thread
// that started the run, so a run outlives no process but the application.
// False when the watcher could not be started.
bool start_group_watcher(int lifeline) {
    pid_t program = ::getpid();
    pid_t watcher = ::_Fork();
    if (watcher != 0) return watcher > 0;
    close_all_but(lifeline);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The program may have gone before the line above.
    if (::getppid() != program) ::_exit(0);
    char byte;
    ssize_t n;
    while ((n = ::read(lifeline, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (n == 0) ::kill(0, SIGKILL);
    ::_exit(0);
}

// Runs in the child between fork and exec: only async-signal-safe calls.
void child_setup(gpointer data) {
    const auto* setup = static_cast<const ChildSetup*>(data);
    ::setpgid(0, 0);
    ::signal(SIGPIPE, SIG_DFL);
    if (setup->lifeline >= 0 && start_group_watcher(setup->lifeline)) return;
    // No watcher: the program at least ends with the thread that started it
    // (a parent-death signal follows the thread, not the process), unless
    // the application has ended already.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != setup->application) ::_exit(127);
}

// A main context private to the calling thread, so that the asynchronous
// operations of one run complete here and nowhere else.
class PrivateLoop {
public:
    PrivateLoop() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    ~PrivateLoop() {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    PrivateLoop(const PrivateLoop&) = delete;
    PrivateLoop& operator=(const PrivateLoop&) = delete;

    enum class Outcome { Done, Expired, Stopped };

    // Iterates until `done` holds, the deadline passes or `stop` is
    // requested (from any thread: the loop is woken up).
    template <class Done>
    Outcome run_until(Done done, std::optional<Clock::time_point> deadline, std::stop_token stop = {}) {
        bool expired = false;
        GSource* timer = nullptr;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            timer = g_timeout_source_new(static_cast<guint>(std::max<long long>(0, left.count())));
            g_source_set_callback(
                timer,
                [](gpointer flag) {
                    *static_cast<bool*>(flag) = true;
                    return G_SOURCE_REMOVE;
                },
                &expired, nullptr);
            g_source_attach(timer, context_);
        }
        std::atomic<bool> stopped = false;
        std::stop_callback on_stop(stop, [&] {
            stopped = true;
            g_main_context_wakeup(context_);
        });
        while (!done() && !expired && !stopped) g_main_context_iteration(context_, TRUE);
        if (timer) {
            g_source_destroy(timer);
            g_source_unref(timer);
        }
        if (done()) return Outcome::Done;
        return stopped ? Outcome::Stopped : Outcome::Expired;
    }

private:
    GMainContext* context_;
};

// The operations of one run still under way, and the first failure seen.
struct RunState {
    int pending = 0;
    std::optional<std::string> failure;
    GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());

    void fail(GError* error) {
        GErrorPtr owned(error);
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        if (!failure) failure = gerror_text(error);
        g_cancellable_cancel(cancellable.get());
    }
};

// Reads a pipe to its end, keeping its first `kOutputCap` bytes.
struct Drain {
    RunState* state;
    std::string kept;
    std::vector<char> buffer = std::vector<char>(64 * 1024);

    void start(GInputStream* source) {
        ++state->pending;
        read_next(source);
    }

    void read_next(GInputStream* source) {
        g_input_stream_read_async(
            source, buffer.data(), buffer.size(), G_PRIORITY_DEFAULT, state->cancellable.get(),
            [](GObject* object, GAsyncResult* result, gpointer self) {
                auto* drain = static_cast<Drain*>(self);
                auto* stream = G_INPUT_STREAM(object);
                GError* error = nullptr;
                gssize n = g_input_stream_read_finish(stream, result, &error);
                if (n > 0) {
                    auto room = kOutputCap - drain->kept.size();
                    drain->kept.append(drain->buffer.data(), std::min(room, static_cast<std::size_t>(n)));
                    return drain->read_next(stream);
                }
                if (n < 0) drain->state->fail(error);
                g_input_stream_close(stream, nullptr, nullptr);
                --drain->state->pending;
            },
            this);
    }
};

// Writes the whole input, then closes standard input so that the program
// sees its end.
struct InputWriter {
    RunState* state;
    GOutputStream* pipe;
    std::string_view input;
    bool failure_ends_run = true;  // else a failed write only closes the pipe

    void start() {
        if (input.empty()) {
            g_output_stream_close(pipe, nullptr, nullptr);
            return;
        }
        ++state->pending;
        g_output_stream_write_all_async(
            pipe, input.data(), input.size(), G_PRIORITY_DEFAULT, state->cancellable.get(),
            [](GObject* object, GAsyncResult* result, gpointer self) {
                auto* writer = static_cast<InputWriter*>(self);
                GError* error = nullptr;
                if (g_output_stream_write_all_finish(G_OUTPUT_STREAM(object), result, nullptr, &error)) {
                    g_output_stream_close(G_OUTPUT_STREAM(object), nullptr, nullptr);
                } else if (writer->failure_ends_run) {
                    writer->state->fail(error);
                } else {
                    GErrorPtr ignored(error);
                    g_output_stream_close(G_OUTPUT_STREAM(object), nullptr, nullptr);
                }
                --writer->state->pending;
            },
            this);
    }
};

// Hands standard output to a handler line by line as it arrives. A read
// error only ends the reading (what was read until then counts).
struct LineReader {
    RunState* state;
    GInputStream* source;
    const ChildProcess::LineHandler* on_line;
    std::string partial;
    bool overlong = false;  // the line under way passed the cap: dropped up to its end
    std::vector<char> buffer = std::vector<char>(64 * 1024);

    void start() {
        ++state->pending;
        read_next();
    }

    void read_next() {
        g_input_stream_read_async(
            source, buffer.data(), buffer.size(), G_PRIORITY_DEFAULT, state->cancellable.get(),
            [](GObject* object, GAsyncResult* result, gpointer self) {
                auto* reader = static_cast<LineReader*>(self);
                GError* error = nullptr;
                gssize n = g_input_stream_read_finish(G_INPUT_STREAM(object), result, &error);
                GErrorPtr ignored(error);
                if (n <= 0) {
                    if (n == 0 && !reader->overlong && !reader->partial.empty()) (*reader->on_line)(reader->partial);
                    return reader->finish();
                }
                if (reader->take(std::string_view(reader->buffer.data(), static_cast<std::size_t>(n))))
                    reader->read_next();
                else
                    reader->finish();
            },
            this);
    }

    // Passes on every complete line of the new bytes; false once the handler
    // wants no more.
    bool take(std::string_view bytes) {
        while (!bytes.empty()) {
            auto end = bytes.find('\n');
            std::string_view piece = bytes.substr(0, end);
            bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
            if (!overlong) {
                if (partial.size() + piece.size() > kOutputCap) {
                    overlong = true;
                    partial.clear();
                } else {
                    partial.append(piece);
                }
            }
            if (end == std::string_view::npos) break;
            bool wanted = true;
            if (!overlong) {
                std::string_view line(partial);
                if (line.ends_with('\r')) line.remove_suffix(1);
                wanted = (*on_line)(line);
            }
            overlong = false;
            partial.clear();
            if (!wanted) return false;
        }
        return true;
    }

    void finish() {
        // Nobody reads further: a program still writing gets EPIPE.
        g_input_stream_close(source, nullptr, nullptr);
        --state->pending;
    }
};

// The pipes are created blocking; the asynchronous operations only poll
// before they write or read, so a large write would otherwise block the
// whole loop.
void set_nonblocking(GSubprocess* process) {
    if (auto* in = g_subprocess_get_stdin_pipe(process))
        g_unix_set_fd_nonblocking(g_unix_output_stream_get_fd(G_UNIX_OUTPUT_STREAM(in)), TRUE, nullptr);
    for (auto* out : {g_subprocess_get_stdout_pipe(process), g_subprocess_get_stderr_pipe(process)})
        if (out) g_unix_set_fd_nonblocking(g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(out)), TRUE, nullptr);
}

void start_wait(GSubprocess* process, RunState& state) {
    ++state.pending;
    g_subprocess_wait_async(
        process, state.cancellable.get(),
        [](GObject* object, GAsyncResult* result, gpointer self) {
            auto* run = static_cast<RunState*>(self);
            GError* error = nullptr;
            if (!g_subprocess_wait_finish(G_SUBPROCESS(object), result, &error)) run->fail(error);
            --run->pending;
        },
        &state);
}

// Runs the loop until every operation of the run has come back. On the
// time bound, a stop request or a failure, ends the program and its helpers
// (nobody will read what is left) and lets the cancelled operations return
// before the error is reported.
Result<void> settle(ChildProcess& child, PrivateLoop& loop, RunState& state, std::chrono::milliseconds limit,
                    std::stop_token stop) {
    auto deadline = Clock::now() + limit;
    auto settled = [&] { return state.pending == 0 || state.failure.has_value(); };
    auto outcome = loop.run_until(settled, deadline, stop);
    if (outcome == PrivateLoop::Outcome::Done && !state.failure) return {};
    child.kill_group();
    g_cancellable_cancel(state.cancellable.get());
    loop.run_until([&] { return state.pending == 0; }, std::nullopt);
    if (outcome == PrivateLoop::Outcome::Expired) return Err{timeout_error_text(limit)};
    if (outcome == PrivateLoop::Outcome::Stopped) return Err{std::string(kProcessStoppedText)};
    return Err{*state.failure};
}

std::optional<int> exit_code_of(GSubprocess* process) {
    if (!g_subprocess_get_if_exited(process)) return std::nullopt;
    return g_subprocess_get_exit_status(process);
}

}  // namespace

ChildProcess::ChildProcess(GObjectPtr<GSubprocess> process, int pid)
    : process_(std::move(process)), pid_(pid) {}

Result<ChildProcess> ChildProcess::start(const ProcessSpec& spec) {
    ignore_sigpipe_once();
    int flags = G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE;
    flags |= spec.discard_stderr ? G_SUBPROCESS_FLAGS_STDERR_SILENCE : G_SUBPROCESS_FLAGS_STDERR_PIPE;
    auto launcher = GObjectPtr<GSubprocessLauncher>::adopt(
        g_subprocess_launcher_new(static_cast<GSubprocessFlags>(flags)));
    if (!spec.cwd.empty()) g_subprocess_launcher_set_cwd(launcher.get(), spec.cwd.c_str());
    // Read in the child, which has its own copy of this frame.
    ChildSetup setup{::getpid(), lifeline_read_end()};
    g_subprocess_launcher_set_child_setup(launcher.get(), child_setup, &setup, nullptr);

    std::vector<const char*> argv;
    argv.push_back(spec.program.c_str());
    for (const auto& arg : spec.args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);

    GError* error = nullptr;
    auto process = GObjectPtr<GSubprocess>::adopt(
        g_subprocess_launcher_spawnv(launcher.get(), argv.data(), &error));
    if (!process) {
        GErrorPtr owned(error);
        return Err{gerror_text(error)};
    }
    const char* id = g_subprocess_get_identifier(process.get());
    int pid = id ? std::atoi(id) : 0;
    return ChildProcess(std::move(process), pid);
}

ChildProcess::~ChildProcess() {
    if (process_ && g_subprocess_get_identifier(process_.get())) kill_group();
}

void ChildProcess::kill_group() {
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
    // The group may be gone already while the program itself is not reaped.
    if (process_) g_subprocess_force_exit(process_.get());
}

Result<ProcessOutput> ChildProcess::communicate(std::string_view input, std::chrono::milliseconds limit,
                                                std::stop_token stop) {
    PrivateLoop loop;
    RunState state;
    GSubprocess* process = process_.get();
    set_nonblocking(process);

    InputWriter writer{&state, g_subprocess_get_stdin_pipe(process), input};
    Drain out{&state};
    Drain err{&state};
    writer.start();
    out.start(g_subprocess_get_stdout_pipe(process));
    if (GInputStream* err_pipe = g_subprocess_get_stderr_pipe(process)) err.start(err_pipe);
    start_wait(process, state);
    TRY_VOID(settle(*this, loop, state, limit, std::move(stop)));

    ProcessOutput output;
    output.out = std::move(out.kept);
    output.err = std::move(err.kept);
    output.exit_code = exit_code_of(process);
    return output;
}

Result<std::optional<int>> ChildProcess::stream_lines(std::string_view input, std::chrono::milliseconds limit,
                                                      const LineHandler& on_line, std::stop_token stop) {
    PrivateLoop loop;
    RunState state;
    GSubprocess* process = process_.get();
    set_nonblocking(process);

    InputWriter writer{&state, g_subprocess_get_stdin_pipe(process), input, false};
    LineReader reader{&state, g_subprocess_get_stdout_pipe(process), &on_line};
    Drain err{&state};
    writer.start();
    reader.start();
    if (GInputStream* err_pipe = g_subprocess_get_stderr_pipe(process)) err.start(err_pipe);
    start_wait(process, state);
    TRY_VOID(settle(*this, loop, state, limit, std::move(stop)));
    return exit_code_of(process);
}

Result<ProcessOutput> run_process(const ProcessSpec& spec, std::string_view input,
                                  std::chrono::milliseconds limit, std::stop_token stop) {
    auto child = TRY(ChildProcess::start(spec));
    return child.communicate(input, limit, std::move(stop));
}

std::string timeout_error_text(std::chrono::milliseconds limit) {
    auto ms = limit.count();
    std::string span = ms % 60000 == 0  ? fmt::format("{} min", ms / 60000)
                       : ms % 1000 == 0 ? fmt::format("{} s", ms / 1000)
                                        : fmt::format("{} ms", ms);
    return fmt::format("délai de {} dépassé : processus arrêté", span);
}

}  // namespace quilmera
