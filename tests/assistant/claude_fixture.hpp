#pragma once
// The stand-in assistant tool (build/fixtures/claude) installed where the
// application looks for it, under a temporary HOME: scripted through its
// scenario file, inspected through its call records.

#include <filesystem>

#include "assistant/scripted_tool.hpp"
#include "support/temp_dir.hpp"

namespace quilmera::test {

class ClaudeFixture : public ScriptedTool {
public:
    // Installs the fixture under `home` as $HOME/.local/bin/claude.
    explicit ClaudeFixture(std::filesystem::path home) : ScriptedTool(std::move(home), "claude") {
        install("claude", home_ / ".local/bin/claude");
    }
};

// A temporary HOME set in this process's environment, with the fixture in it.
class ClaudeHome {
public:
    ClaudeHome() : env_("HOME", dir_.path().c_str()), fixture_(dir_.path()) {}
    const std::filesystem::path& path() const { return dir_.path(); }
    const ClaudeFixture& fixture() const { return fixture_; }

private:
    TempDir dir_;
    ScopedEnv env_;
    ClaudeFixture fixture_;
};

}  // namespace quilmera::test
