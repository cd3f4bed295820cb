/*
 * Reads HOME from the environment; `home_dir` falls back to the root folder when HOME is unset or
 * empty.
 */
#include "common/home.hpp"

#include <cstdlib>

namespace quilmera {

std::optional<std::filesystem::path> home_env() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return std::filesystem::path(home);
}

std::filesystem::path home_dir() { return home_env().value_or("/"); }

}  // namespace quilmera
