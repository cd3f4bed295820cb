#pragma once
// Commands of the shell page that look at the user's disk: the sub-folders
// of the projects folder, Google Chrome's profiles, and opening the
// configured network share.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "main/command.hpp"

namespace quilmera {

class App;

// The sub-folders of `dir` (no symbolic links, no names starting with '.'
// or '#', names in UTF-8), sorted without case and stably; "dossier
// introuvable" when the folder cannot be listed.
Result<std::vector<std::string>> list_folders(const std::filesystem::path& dir);

// A Chrome profile: its folder name, display name and account.
using ChromeProfile = std::array<std::string, 3>;

// The profiles of the first of these "Local State" files that exists,
// sorted by folder name; empty on any failure.
std::vector<ChromeProfile> list_chrome_profiles(const std::vector<std::filesystem::path>& local_states);

// The "Local State" files to look at for a home folder: Chrome's place on
// the system first, then the platform's own places.
std::vector<std::filesystem::path> chrome_local_states(App& app, const std::optional<std::filesystem::path>& home);

// `list_folders`, `list_chrome_profiles` and `mount_nas`.
std::vector<Command> listing_commands();

}  // namespace quilmera
