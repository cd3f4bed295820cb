#pragma once
// Runs an outside program on GLib's GSubprocess: argv, working folder, the
// application's environment unchanged, a text on standard input, standard
// output and standard error drained together, and a time bound after which
// the program and everything it started are killed.
//
// The child is put in a process group of its own, so that a run that goes
// past its bound can be ended together with the helpers it spawned (they
// would otherwise keep the pipes open and the caller waiting). The group
// also ends when the application ends, however it ends (kill -9 included):
// a watcher forked into the group sees the application go and kills it.
//
// What a program prints is kept up to `kOutputCap` bytes per pipe (per line
// for streamed output); the rest is read and dropped, so that a program that
// floods its output neither grows the application's memory nor blocks on a
// full pipe.

#include <cstddef>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>

#include "common/glib_ptr.hpp"
#include "common/result.hpp"

namespace quilmera {

// The most kept of one pipe's output, or of one streamed line: 4 MiB. The
// largest output we rely on is a reply of the assistant tool, a JSON object
// around at most 64k tokens of text (well under 1 MiB); its streamed lines
// carry query results that the tool itself cuts to a few tens of KB.
inline constexpr std::size_t kOutputCap = std::size_t{4} << 20;

struct ProcessSpec {
    std::string program;  // an absolute path, or a bare name looked up on PATH
    std::vector<std::string> args;
    std::filesystem::path cwd;    // empty: the current folder
    bool discard_stderr = false;  // standard error goes nowhere (no pipe)
};

struct ProcessOutput {
    std::string out;  // raw bytes of standard output, at most `kOutputCap`
    std::string err;  // raw bytes of standard error (empty when discarded), at most `kOutputCap`
    std::optional<int> exit_code;  // none when the program was ended by a signal
};

// A started program. Destroying it while the program still runs kills its
// whole process group: no run outlives the code that started it.
class ChildProcess {
public:
    // Starts the program; the error is the system's text (not found, not
    // executable, missing folder).
    static Result<ChildProcess> start(const ProcessSpec& spec);

    ChildProcess(ChildProcess&&) noexcept = default;
    ChildProcess& operator=(ChildProcess&&) noexcept = default;
    ~ChildProcess();

    // Writes `input` to standard input and closes it, reads standard output
    // and standard error to their ends at the same time, then waits for the
    // exit. Errors: the system's text of a failed write, read or wait, the
    // time-out text once `limit` has passed, or `kProcessStoppedText` once
    // `stop` is requested (in both cases the process group is killed).
    Result<ProcessOutput> communicate(std::string_view input, std::chrono::milliseconds limit,
                                      std::stop_token stop = {});

    // For runs that stream their answer (start them with `discard_stderr`):
    // writes `input` and closes standard input (a failed write is ignored:
    // the program may stop reading early), hands each line of standard output
    // to `on_line` as it arrives, then waits for the exit. A line ends at a
    // line feed, which is removed with a carriage return just before it; a
    // last line without one counts too; a line longer than `kOutputCap` is
    // read to its end and dropped, never handed over in part. Reading
    // stops at the end of the output, at a read error, or when `on_line`
    // answers false (the pipe is then closed, so a program still writing
    // gets EPIPE). The result is the exit status (none after a signal); the
    // errors are the time-out text and `kProcessStoppedText`, as above.
    using LineHandler = std::function<bool(std::string_view line)>;
    Result<std::optional<int>> stream_lines(std::string_view input, std::chrono::milliseconds limit,
                                            const LineHandler& on_line, std::stop_token stop = {});

    // Kills the program and every process of its group.
    void kill_group();

private:
    ChildProcess(GObjectPtr<GSubprocess> process, int pid);

    GObjectPtr<GSubprocess> process_;
    int pid_ = 0;  // also the id of its process group
};

// Starts the program and communicates with it in one step; the start
// failure and the later ones come back as the same kind of error text.
Result<ProcessOutput> run_process(const ProcessSpec& spec, std::string_view input,
                                  std::chrono::milliseconds limit, std::stop_token stop = {});

// The error text of a run ended because its caller was asked to stop.
inline constexpr std::string_view kProcessStoppedText = "processus arrêté à la fermeture";

// The error text of a run that went past its bound ("10 min", "3 s", "250 ms").
std::string timeout_error_text(std::chrono::milliseconds limit);

}  // namespace quilmera
