#pragma once
// The stand-in whisper-cli (build/fixtures/whisper_cli) and a fake model
// file, installed where the transcription looks for them: the program in a
// tool folder of the test's (named whisper-cli, beside a link to the real
// ffmpeg), the model under HOME. Scripted through its scenario file,
// inspected through its call records; notes are made by the real ffmpeg.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include <glib.h>

#include "assistant/scripted_tool.hpp"
#include "common/glib_ptr.hpp"
#include "common/process.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

namespace quilmera::test {

class WhisperFixture : public ScriptedTool {
public:
    explicit WhisperFixture(std::filesystem::path home)
        : ScriptedTool(std::move(home), "whisper"), bin_(home_ / "whisper-bin") {
        install("whisper_cli", bin_ / "whisper-cli");
        GCharPtr ffmpeg(g_find_program_in_path("ffmpeg"));
        if (!ffmpeg) throw std::runtime_error("ffmpeg is not installed");
        std::filesystem::create_symlink(ffmpeg.get(), bin_ / "ffmpeg");
    }

    // The tool folder: the application under test is given it as its only one
    // (set_test_tool_folders, or through `env` for the test builds: see
    // kTestToolFoldersVariable).
    const std::filesystem::path& bin() const { return bin_; }
    std::map<std::string, std::string> env() const { return {{"QUILMERA_TEST_TOOL_FOLDERS", bin_.string()}}; }
    // The test's PATH with the fixture's folder first, for an application
    // that finds whisper-cli by its bare name.
    std::string path_env() const { return bin_.string() + ":" + kTestPath; }
    void install_model() const {
        std::filesystem::create_directories(model().parent_path());
        write_file(model(), "ggml");
    }
    std::filesystem::path model() const { return home_ / ".cache/whisper-cpp/ggml-small.bin"; }

private:
    std::filesystem::path bin_;
};

// One second of a tone in the given container, made by the real ffmpeg:
// by the build when it made that one (the same command), else here.
inline std::string make_voice_note(const std::filesystem::path& file, const std::string& codec) {
    auto made = std::filesystem::path(QUILMERA_FIXTURES_DIR) / ("voice-note-" + codec + file.extension().string());
    std::error_code error;
    if (std::filesystem::copy_file(made, file, std::filesystem::copy_options::overwrite_existing, error))
        return read_file(file);
    auto run = run_process({"ffmpeg",
                            {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                             "sine=frequency=440:duration=1", "-c:a", codec, file.string()}},
                           "", std::chrono::seconds(60));
    if (!run || run->exit_code != 0) throw std::runtime_error("ffmpeg could not make " + file.string());
    return read_file(file);
}

// The bytes in Base64, as the page hands a note's audio over.
inline std::string base64(const std::string& bytes) {
    GCharPtr text(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    return text.get();
}

}  // namespace quilmera::test
