#pragma once
// The stand-in whisper-cli (build/fixtures/whisper_cli) and a fake model
// file, installed where the transcription looks for them: the program in a
// folder of its own put first on PATH (named whisper-cli), the model under
// HOME. Scripted through its scenario file, inspected through its call
// records; notes are made by the real ffmpeg.

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/process.hpp"
#include "support/temp_dir.hpp"

namespace quilmera::test {

class WhisperFixture {
public:
    explicit WhisperFixture(std::filesystem::path home)
        : home_(std::move(home)), bin_(home_ / "whisper-bin") {
        std::filesystem::create_directories(bin_);
        std::filesystem::create_symlink(std::filesystem::path(QUILMERA_FIXTURES_DIR) / "whisper_cli",
                                        bin_ / "whisper-cli");
    }

    const std::filesystem::path& bin() const { return bin_; }
    // PATH with the fixture's folder first.
    std::string path_env() const {
        const char* old = std::getenv("PATH");
        return bin_.string() + ":" + (old ? old : "/usr/bin:/bin");
    }
    void install_model() const {
        auto model = home_ / ".cache/whisper-cpp/ggml-small.bin";
        std::filesystem::create_directories(model.parent_path());
        write_file(model, "ggml");
    }
    std::filesystem::path model() const { return home_ / ".cache/whisper-cpp/ggml-small.bin"; }

    // One step for every run, or {"steps": [...]} (see tests/fixtures/whisper_cli.cpp).
    void script(const json& scenario) const { write_file(home_ / "whisper-fixture.json", dump_json(scenario)); }

    std::vector<json> calls() const {
        std::vector<json> out;
        std::istringstream lines(read_file(home_ / "whisper-fixture-calls.jsonl"));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) out.push_back(json::parse(line));
        return out;
    }

private:
    std::filesystem::path home_;
    std::filesystem::path bin_;
};

// One second of a tone in the given container, made by the real ffmpeg.
inline std::string make_voice_note(const std::filesystem::path& file, const std::string& codec) {
    auto run = run_process({"ffmpeg",
                            {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                             "sine=frequency=440:duration=1", "-c:a", codec, file.string()}},
                           "", std::chrono::seconds(60));
    if (!run || run->exit_code != 0) throw std::runtime_error("ffmpeg could not make " + file.string());
    return read_file(file);
}

}  // namespace quilmera::test
