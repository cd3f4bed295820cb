#pragma once
// The test side of a stand-in tool (tests/fixtures/NAME.cpp): it links the
// built program where the application looks for it, scripts its runs
// through "{tool}-fixture.json" under HOME and reads back the record each
// run appends to "{tool}-fixture-calls.jsonl" there.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "support/temp_dir.hpp"

namespace quilmera::test {

class ScriptedTool {
public:
    // One step for every run, or {"steps": [...]} (see the stand-in's source).
    void script(const json& scenario) const { write_file(home_ / (tool_ + "-fixture.json"), dump_json(scenario)); }

    // The runs made so far, oldest first.
    std::vector<json> calls() const {
        std::vector<json> out;
        std::istringstream lines(read_file(home_ / (tool_ + "-fixture-calls.jsonl")));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) out.push_back(json::parse(line));
        return out;
    }

protected:
    ScriptedTool(std::filesystem::path home, std::string tool) : home_(std::move(home)), tool_(std::move(tool)) {}

    // Links the built stand-in `program` as `link`, creating its folder.
    static void install(const std::string& program, const std::filesystem::path& link) {
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_symlink(std::filesystem::path(QUILMERA_FIXTURES_DIR) / program, link);
    }

    std::filesystem::path home_;

private:
    std::string tool_;
};

}  // namespace quilmera::test
