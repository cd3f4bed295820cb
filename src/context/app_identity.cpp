#include "context/app_identity.hpp"

#include <cstdlib>

namespace quilmera {

std::optional<std::filesystem::path> app_data_dir() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return std::filesystem::path(home) / "Library/Application Support" / std::string(kAppIdentifier);
}

}  // namespace quilmera
