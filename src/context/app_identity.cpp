/*
 * Gives the build-set version string and the data folder derived from HOME and the app identifier.
 */
#include "context/app_identity.hpp"

#include "common/home.hpp"

namespace quilmera {

std::string_view app_version() { return QUILMERA_VERSION; }

std::optional<std::filesystem::path> app_data_dir() {
    auto home = home_env();
    if (!home) return std::nullopt;
    return *home / "Library/Application Support" / std::string(kAppIdentifier);
}

}  // namespace quilmera
