#pragma once
// The user's home folder, as the environment variable HOME names it. Each
// caller decides what an unknown home means for it.

#include <filesystem>
#include <optional>

namespace quilmera {

// HOME; none when it is unset or empty.
std::optional<std::filesystem::path> home_env();

// HOME, else "/".
std::filesystem::path home_dir();

}  // namespace quilmera
