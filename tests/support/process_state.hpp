#pragma once
// Whether a process still runs, for tests that check what a kill reached.

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace quilmera::test {

// Running means not gone and not a zombie (a killed process whose parent
// died lingers as a zombie until something reaps it).
inline bool process_running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    auto state_at = content.rfind(')');
    return state_at != std::string::npos && content.size() > state_at + 2 && content[state_at + 2] != 'Z';
}

// Waits a little for a killed process to go; true once it has.
inline bool wait_until_gone(int pid, std::chrono::milliseconds limit = std::chrono::seconds(2)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (process_running(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace quilmera::test
