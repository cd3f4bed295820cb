#include "assistant/tool_locator.hpp"

#include <array>

#include "common/home.hpp"

namespace quilmera {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> kModelCandidates = {
    ".cache/whisper/ggml-large-v3-turbo-q5_0.bin",
    ".cache/whisper-cpp/ggml-large-v3-turbo-q5_0.bin",
    ".cache/whisper-cpp/ggml-small.bin",
};

}  // namespace

std::span<const fs::path> tool_folders() {
    static const std::array<fs::path, 3> folders = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"};
    return folders;
}

std::string find_tool_in(std::string_view program, std::span<const fs::path> folders) {
    for (const auto& folder : folders) {
        fs::path candidate = folder / program;
        std::error_code error;
        if (fs::exists(candidate, error)) return candidate.string();
    }
    return std::string(program);
}

std::string find_tool(std::string_view program) { return find_tool_in(program, tool_folders()); }

std::optional<fs::path> find_whisper_model() {
    fs::path home = home_dir();
    for (auto candidate : kModelCandidates) {
        fs::path path = home / candidate;
        std::error_code error;
        if (fs::exists(path, error)) return path;
    }
    return std::nullopt;
}

bool transcription_available(std::span<const fs::path> folders) {
    if (!find_whisper_model()) return false;
    return find_tool_in("whisper-cli", folders).starts_with('/') && find_tool_in("ffmpeg", folders).starts_with('/');
}

}  // namespace quilmera
