#pragma once
// The headless host: the whole application minus pixels, driven by JSON
// lines on standard input and reporting every answer, event and platform
// operation as JSON lines on standard output.

#include <cstdio>
#include <istream>

namespace quilmera {

// Runs the host until end of input, then ends the process with its exit code.
[[noreturn]] void run_headless_host(std::istream& in, std::FILE* out);

}  // namespace quilmera
