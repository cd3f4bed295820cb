#pragma once
// What shows that a file was changed without reading it, as build tools
// tell: its identity (device and inode), its length and its modification
// time to the nanosecond. A file rewritten in place gets a new time; one
// saved through a new file gets a new inode.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

#include "common/result.hpp"

namespace quilmera {

struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;

    bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const struct stat& st);

// The stamp of the file at `path` (its link followed), or the system's error.
Result<FileStamp> file_stamp(const std::filesystem::path& path);
// The same for an open file.
Result<FileStamp> file_stamp(int fd);

}  // namespace quilmera
