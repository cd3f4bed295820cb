#pragma once
// The stand-in assistant tool (build/fixtures/claude) installed where the
// application looks for it, under a temporary HOME: scripted through its
// scenario file, inspected through its call records.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "support/temp_dir.hpp"

namespace quilmera::test {

class ClaudeFixture {
public:
    // Installs the fixture under `home` as $HOME/.local/bin/claude.
    explicit ClaudeFixture(std::filesystem::path home) : home_(std::move(home)) {
        auto bin = home_ / ".local/bin";
        std::filesystem::create_directories(bin);
        std::filesystem::create_symlink(std::filesystem::path(QUILMERA_FIXTURES_DIR) / "claude", bin / "claude");
    }

    const std::filesystem::path& home() const { return home_; }

    // One step for every run, or {"steps": [...]} (see tests/fixtures/claude.cpp).
    void script(const json& scenario) const { write_file(home_ / "claude-fixture.json", dump_json(scenario)); }

    // The runs made so far, oldest first.
    std::vector<json> calls() const {
        std::vector<json> out;
        std::istringstream lines(read_file(home_ / "claude-fixture-calls.jsonl"));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) out.push_back(json::parse(line));
        return out;
    }

private:
    std::filesystem::path home_;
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
