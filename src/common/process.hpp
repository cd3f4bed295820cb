#pragma once
// Runs an outside program on GLib's GSubprocess: argv, working folder, the
// application's environment unchanged, a text on standard input, standard
// output and standard error drained together, and a time bound after which
// the program and everything it started are killed.
//
// The child is put in a process group of its own, so that a run that goes
// past its bound can be ended together with the helpers it spawned (they
// would otherwise keep the pipes open and the caller waiting).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>

#include "common/glib_ptr.hpp"
#include "common/result.hpp"

namespace quilmera {

struct ProcessSpec {
    std::string program;  // an absolute path, or a bare name looked up on PATH
    std::vector<std::string> args;
    std::filesystem::path cwd;    // empty: the current folder
    bool discard_stderr = false;  // standard error goes nowhere (no pipe)
};

struct ProcessOutput {
    std::string out;  // raw bytes of standard output
    std::string err;  // raw bytes of standard error (empty when discarded)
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
    // exit. Errors: the system's text of a failed write, read or wait, or the
    // time-out text once `limit` has passed (the process group is killed).
    Result<ProcessOutput> communicate(std::string_view input, std::chrono::milliseconds limit);

    // (A line-by-line reading of standard output, for runs that stream their
    // answer, belongs here beside `communicate`, on the same loop, input
    // writer and time bound; start such runs with `discard_stderr`.)

    // Kills the program and every process of its group.
    void kill_group();

    // The process id, or 0 once the program has been reaped.
    int pid() const;

private:
    ChildProcess(GObjectPtr<GSubprocess> process, int pid);

    GObjectPtr<GSubprocess> process_;
    int pid_ = 0;  // also the id of its process group
};

// Starts the program and communicates with it in one step; the start
// failure and the later ones come back as the same kind of error text.
Result<ProcessOutput> run_process(const ProcessSpec& spec, std::string_view input,
                                  std::chrono::milliseconds limit);

// The error text of a run that went past its bound ("10 min", "3 s", "250 ms").
std::string timeout_error_text(std::chrono::milliseconds limit);

// Output bytes as text: invalid UTF-8 sequences become U+FFFD, one per
// maximal invalid subpart (the usual lossy decoding).
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace quilmera
