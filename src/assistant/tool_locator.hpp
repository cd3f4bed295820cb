#pragma once
// Where the transcription's outside tools and model are on this machine.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quilmera {

// The folders searched for ffmpeg and whisper-cli, in order.
std::vector<std::filesystem::path> tool_folders();
// The folders searched for claude, in order, between the two places under
// the home folder.
std::vector<std::filesystem::path> claude_folders();

// The test builds (the headless host, the test app, the unit tests) look for
// every outside tool in the folders the test gives, in place of the fixed
// folders above, so that the machine's own tools never stand in for the
// test's (none: the fixed folders again). The program as it ships never
// calls this.
void set_test_tool_folders(std::optional<std::vector<std::filesystem::path>> folders);
// The test's folders as its test build is given them: the environment
// variable QUILMERA_TEST_TOOL_FOLDERS, ':' between folders; none when unset.
inline constexpr const char* kTestToolFoldersVariable = "QUILMERA_TEST_TOOL_FOLDERS";
std::vector<std::filesystem::path> test_tool_folders_from_environment();

// The program joined to the first folder of `folders` holding an entry of
// that name; else the bare name, which the launcher resolves through PATH.
std::string find_tool_in(std::string_view program, std::span<const std::filesystem::path> folders);
std::string find_tool(std::string_view program);

// The first whisper model file present under the home folder, if any. Looked
// up anew at every call, so a model installed meanwhile is found.
std::optional<std::filesystem::path> find_whisper_model();

// Whether voice notes can be transcribed: a model is present and both
// whisper-cli and ffmpeg are found in one of `folders` (a bare name does not
// count). The tools are looked up only once a model was found.
bool transcription_available(std::span<const std::filesystem::path> folders);

}  // namespace quilmera
