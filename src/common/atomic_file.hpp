#pragma once
// Whole-file writes that a reader never sees half done.

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace quilmera {

// Writes the bytes to a new file beside `file` and renames it over `file`:
// a reader sees the old content or the new, and a failed write leaves the
// old file as it was. `mode` is given to open (the process's mask applies).
Result<void> write_file_atomically(const std::filesystem::path& file, std::string_view bytes, int mode = 0666);

}  // namespace quilmera
