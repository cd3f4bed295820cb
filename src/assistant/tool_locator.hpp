#pragma once
// Where the transcription's outside tools and model are on this machine.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quilmera {

// The folders searched for ffmpeg and whisper-cli, in order.
std::span<const std::filesystem::path> tool_folders();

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
