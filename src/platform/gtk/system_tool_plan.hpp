#pragma once
// The macOS command lines the core asks for ("open", "osascript", "pgrep")
// and what this desktop runs in their place. No GTK here.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quilmera {

struct ToolPlan {
    enum class Kind {
        OpenUri,      // the desktop's default handler for the address `target`
        OpenPath,     // the desktop's default handler for the file or folder `target`
        OpenApp,      // the desktop application named by `target` (a name or a path)
        StartChrome,  // a Chrome or Chromium binary with `args`, not awaited
        Run,          // `args` run as is, awaited, output captured
        RaiseChromeWindow,  // the Chrome window whose name ends with `target` comes forward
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

// The window-name suffix of the script that raises a Chrome window (the text
// of its `ends with "…"` literal); none for any other script.
std::optional<std::string> raise_script_suffix(std::string_view script);

}  // namespace quilmera
