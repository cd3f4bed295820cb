#pragma once
// The reading commands of the service list and settings.

#include <functional>
#include <vector>

#include "main/command.hpp"

namespace quilmera {

// Whether the outside tools that `get_settings` reports are installed; the
// layers that run them answer.
struct ToolProbes {
    std::function<bool()> claude_installed;
    std::function<bool()> transcription_available;
};

// get_services and get_settings.
std::vector<Command> service_commands(ToolProbes probes);

}  // namespace quilmera
