#pragma once
// The processes of a GUI benchmark's application: its descendants, their
// names, and the processor time they used.

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace quilmera::bench {

inline std::string comm_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The fields of /proc/PID/stat from the third (the state) on: the name
// before them may hold spaces and parentheses. Empty when unreadable.
inline std::istringstream stat_fields(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    return std::istringstream(close == std::string::npos ? std::string() : text.substr(close + 2));
}

inline pid_t parent_of(pid_t pid) {
    std::istringstream rest = stat_fields(pid);
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

// The process and all its descendants.
inline std::vector<pid_t> family(pid_t root) {
    std::vector<pid_t> all{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
            if (pid <= 0 || std::find(all.begin(), all.end(), pid) != all.end()) continue;
            if (std::find(all.begin(), all.end(), parent_of(pid)) != all.end()) {
                all.push_back(pid);
                grew = true;
            }
        }
    }
    return all;
}

// User and system processor time of a process so far, in milliseconds.
inline double cpu_ms(pid_t pid) {
    std::istringstream rest = stat_fields(pid);
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace quilmera::bench
