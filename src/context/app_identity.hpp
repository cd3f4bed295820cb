#pragma once
// Who the application is: the names and the identifier from which the data
// folder is derived.

#include <filesystem>
#include <optional>
#include <string_view>

namespace quilmera {

inline constexpr std::string_view kProductName = "Quilmera";
inline constexpr std::string_view kAppIdentifier = "com.quilmera.app";

// The version, as the build sets it (the project version of CMakeLists.txt).
std::string_view app_version();

// $HOME/Library/Application Support/<identifier>; none when HOME is unset.
std::optional<std::filesystem::path> app_data_dir();

}  // namespace quilmera
