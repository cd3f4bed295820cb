#pragma once
// A file system of its own on a folder, small enough to fill: a tmpfs
// mounted there for the life of the object, which a test fills, frees or
// makes read-only, as a laptop's disk runs full or a disk goes read-only.
// Mounting needs the right to (root has it, as in CI): a test starts with
// QUILMERA_NEED_SMALL_DISKS().

#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace quilmera::test {

// Empty when this process may mount file systems, else why not (a test run
// as root must not skip: it fails with that text instead).
std::string small_disks_unavailable();

// Skips the test where mounting is not allowed; as root, fails instead.
#define QUILMERA_NEED_SMALL_DISKS()                                        \
    do {                                                                   \
        if (auto why = ::quilmera::test::small_disks_unavailable(); !why.empty()) { \
            if (::geteuid() == 0) FAIL() << why;                           \
            GTEST_SKIP() << why;                                           \
        }                                                                  \
    } while (false)

class SmallDisk {
public:
    // Mounts a tmpfs of `bytes` on `folder` (made when missing); what the
    // folder held is copied onto the new file system, and is there as it
    // was once the object ends. Throws when the mount fails.
    SmallDisk(std::filesystem::path folder, std::uintmax_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Takes every byte but about `left` (whole pages) with a file of its own.
    void fill(std::uintmax_t left = 0);
    // Gives back what `fill` took.
    void free_space();
    // Remounts it read-only, or writable again.
    void set_read_only(bool read_only);
    std::uintmax_t free_bytes() const;

private:
    std::filesystem::path folder_;
};

}  // namespace quilmera::test
