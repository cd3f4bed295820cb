#pragma once
// The headless host: the whole application minus pixels, driven by JSON
// lines on standard input and reporting every answer, event and platform
// operation as JSON lines on standard output. Outside tools are looked for
// as the application does, except that the machine's fixed folders give way
// to the test's (QUILMERA_TEST_TOOL_FOLDERS, see main.cpp).

#include <cstdio>
#include <istream>

namespace quilmera {

// Runs the host until end of input, then ends the process with its exit code.
[[noreturn]] void run_headless_host(std::istream& in, std::FILE* out);

}  // namespace quilmera
