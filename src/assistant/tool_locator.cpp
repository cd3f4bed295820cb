/*
 * Searches fixed folders, or a test's replacement list held in a mutex-guarded static, for outside
 * tools, and a fixed list of model paths under the home folder; every lookup checks the file
 * system anew.
 */
#include "assistant/tool_locator.hpp"

#include <array>
#include <cstdlib>
#include <mutex>

#include "common/home.hpp"

namespace quilmera {

namespace fs = std::filesystem;

namespace {

// Tried in this order; the first file present wins.
constexpr std::array<std::string_view, 3> kModelCandidates = {
    ".cache/whisper/ggml-large-v3-turbo-q5_0.bin",
    ".cache/whisper-cpp/ggml-large-v3-turbo-q5_0.bin",
    ".cache/whisper-cpp/ggml-small.bin",
};

// The folders a test build was given; none in the program as it ships.
struct TestFolders {
    std::mutex mutex;
    std::optional<std::vector<fs::path>> folders;
};

TestFolders& test_folders() {
    static TestFolders test;
    return test;
}

std::vector<fs::path> test_folders_or(std::vector<fs::path> fixed) {
    auto& test = test_folders();
    std::lock_guard lock(test.mutex);
    // Answers a copy, so a later set_test_tool_folders leaves a list already handed out unchanged.
    return test.folders ? *test.folders : fixed;
}

}  // namespace

// Each call builds the list afresh, so a test list set later takes effect at once.
std::vector<fs::path> tool_folders() { return test_folders_or({"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"}); }

std::vector<fs::path> claude_folders() { return test_folders_or({"/opt/homebrew/bin", "/usr/local/bin"}); }

void set_test_tool_folders(std::optional<std::vector<fs::path>> folders) {
    auto& test = test_folders();
    std::lock_guard lock(test.mutex);
    test.folders = std::move(folders);
}

std::vector<fs::path> test_tool_folders_from_environment() {
    std::vector<fs::path> folders;
    const char* value = std::getenv(kTestToolFoldersVariable);
    // An unset variable reads as empty and gives an empty list.
    std::string_view rest = value ? value : "";
    while (!rest.empty()) {
        auto end = rest.find(':');
        // Empty segments are skipped: "/a::/b:" gives /a and /b.
        if (end != 0) folders.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return folders;
}

std::string find_tool_in(std::string_view program, std::span<const fs::path> folders) {
    for (const auto& folder : folders) {
        fs::path candidate = folder / program;
        std::error_code error;
        // A file-system error while checking counts as not found and the search moves on.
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
    // A leading '/' tells a folder hit from the bare-name fallback.
    return find_tool_in("whisper-cli", folders).starts_with('/') && find_tool_in("ffmpeg", folders).starts_with('/');
}

}  // namespace quilmera
