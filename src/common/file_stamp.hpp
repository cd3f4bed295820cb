#pragma once
// What shows that a file was changed without reading it, as build and
// version-control tools tell: its inode, its length and its modification
// time to the nanosecond. A file rewritten in place gets a new time; one
// saved through a new file gets a new inode. The device number is left out:
// it is not the disk's but the order in which disks appeared (loop, USB and
// encrypted disks; btrfs numbers its subvolumes at each mount), so the same
// file may come back under another one after a reboot.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

#include "common/result.hpp"

namespace quilmera {

struct FileStamp {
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
