#pragma once
// The macOS command lines the core asks for ("open", "osascript", "pgrep")
// and what this desktop runs in their place. No GTK here.

#include <string>
#include <vector>

namespace quilmera {

struct ToolPlan {
    enum class Kind {
        OpenUri,      // the desktop's default handler for the address `target`
        OpenPath,     // the desktop's default handler for the file or folder `target`
        OpenApp,      // the desktop application named by `target` (a name or a path)
        StartChrome,  // a Chrome or Chromium binary with `args`, not awaited
        Run,          // `args` run as is, awaited, output captured
        Unsupported,  // fails with `error`
    };
    Kind kind = Kind::Unsupported;
    std::string target;
    std::vector<std::string> args;
    std::string error;
};

// Chrome's process names here, as one pattern for pgrep.
inline constexpr const char* kChromeProcessPattern = "chrome|chromium|chromium-browse";

ToolPlan plan_system_tool(const std::vector<std::string>& argv);

}  // namespace quilmera
