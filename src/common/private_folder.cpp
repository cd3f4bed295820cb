/*
 * Makes a private temporary folder with mkdtemp and removes it recursively when its owner is
 * destroyed. A move hands the path over and empties the source, so only one owner removes it.
 */
#include "common/private_folder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace quilmera {

namespace fs = std::filesystem;

Result<PrivateFolder> PrivateFolder::make(std::string_view prefix) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    // When no temporary folder can be found, /tmp is used.
    if (ec) base = "/tmp";
    std::string pattern = (base / fmt::format("{}XXXXXX", prefix)).string();
    if (!::mkdtemp(pattern.data())) return Err{fmt::format("{} : {}", base.string(), std::strerror(errno))};
    return PrivateFolder(fs::path(pattern));
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

PrivateFolder::~PrivateFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    // Errors during removal are ignored because a destructor has no one to report them to.
    fs::remove_all(path_, ignored);
}

}  // namespace quilmera
