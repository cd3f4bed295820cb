#pragma once
// The two reading commands of the service list and settings, and the reader
// of `Service` arguments.

#include <functional>

namespace quilmera {

class App;

// Whether the outside tools that `get_settings` reports are installed; the
// layers that run them answer.
struct ToolProbes {
    std::function<bool()> claude_installed;
    std::function<bool()> transcription_available;
};

void register_service_commands(App& app, ToolProbes probes);

}  // namespace quilmera
