/*
 * Reads a file's stamp through stat or fstat; `stamp_of` folds the modification time into
 * nanoseconds since the epoch.
 */
#include "common/file_stamp.hpp"

#include <cerrno>

#include <glib.h>

namespace quilmera {

FileStamp stamp_of(const struct stat& st) {
    // A time of 2 s and 5 ns gives 2,000,000,005 ns.
    return FileStamp{static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

Result<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Err{path.filename().string() + " : " + g_strerror(errno)};
    return stamp_of(st);
}

Result<FileStamp> file_stamp(int fd) {
    struct stat st {};
    // No path is known here, so the error has no file name in front of it.
    if (::fstat(fd, &st) != 0) return Err{g_strerror(errno)};
    return stamp_of(st);
}

}  // namespace quilmera
