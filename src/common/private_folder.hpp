#pragma once
// A temporary folder of the process's own: made with mkdtemp under the
// system's temporary folder (TMPDIR, else /tmp), so its name cannot be
// guessed or taken first and its mode is 0700 (no other user can list it,
// put a file in it or replace one); removed with everything in it when its
// owner goes.

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace quilmera {

class PrivateFolder {
public:
    // "{prefix}XXXXXX" under the temporary folder; the error is the system's
    // text.
    static Result<PrivateFolder> make(std::string_view prefix);

    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&&) = delete;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;  // empty once moved from
};

}  // namespace quilmera
