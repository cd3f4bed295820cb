#pragma once
// The pseudo-terminal facility: opens a master/slave pair of a given size,
// starts a program on the slave side as its controlling terminal, and hands
// back the master-side handles and the child.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/unique_fd.hpp"
#include "pty/pty_child.hpp"

namespace quilmera {

struct PtySize {
    std::uint16_t rows = 0;
    std::uint16_t cols = 0;
};

struct PtyCommand {
    std::string program;            // absolute path, run as given
    std::vector<std::string> args;  // after argv[0], which is `program`
    std::string cwd;                // the home folder when not an existing directory
    std::vector<std::string> env;   // "NAME=value" entries, the whole environment
};

struct SpawnedPty {
    UniqueFd master;  // kept to resize the terminal
    UniqueFd reader;  // a second handle on the master, for the output reader
    UniqueFd writer;  // the one handle that writes input
    PtyChild child;
};

// Everything is released again when a step fails; no child is left behind.
Result<SpawnedPty> spawn_on_pty(const PtyCommand& command, PtySize size);

Result<void> resize_pty(int master, PtySize size);

// Writes every byte (a short write is continued).
Result<void> write_all(int fd, std::string_view data);

}  // namespace quilmera
