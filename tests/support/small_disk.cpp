/*
 * Mounts a size-limited tmpfs over a test folder and manages its space. The constructor copies the
 * folder's content aside, mounts, then copies it back. fill writes zeros into one hidden filler
 * file until only the wanted free space is left, free_space deletes that file, and set_read_only
 * remounts the same tmpfs. small_disks_unavailable tries a 1 MiB mount once per process and keeps
 * the outcome.
 */
#include "support/small_disk.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "common/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace quilmera::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFiller = ".remplissage";

std::string mount_tmpfs(const fs::path& folder, std::uintmax_t bytes, unsigned long flags = 0) {
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    // An empty string means the mount succeeded; otherwise the text names the folder and errno's
    // message.
    if (::mount("quilmera-test", folder.c_str(), "tmpfs", flags, options.c_str()) == 0) return {};
    return std::string("mount tmpfs ") + folder.string() + " : " + std::strerror(errno);
}

}  // namespace

std::string small_disks_unavailable() {
    // Worked out on the first call only; a probe mount that succeeds is detached at once so that
    // TempDir can remove its folder.
    static const std::string why = [] {
        TempDir probe;
        auto failed = mount_tmpfs(probe.path(), 1 << 20);
        if (failed.empty()) ::umount2(probe.path().c_str(), MNT_DETACH);
        return failed;
    }();
    return why;
}

SmallDisk::SmallDisk(fs::path folder, std::uintmax_t bytes) : folder_(std::move(folder)) {
    fs::create_directories(folder_);
    // The folder's own content stays under the mount and is seen again once
    // it goes; the new file system starts with a copy of it.
    TempDir aside;
    // copy_symlinks copies links as links instead of following them.
    fs::copy(folder_, aside.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    if (auto failed = mount_tmpfs(folder_, bytes); !failed.empty()) throw std::runtime_error(failed);
    fs::copy(aside.path(), folder_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

SmallDisk::~SmallDisk() {
    // Lazily: a process of the test may still hold a file there.
    ::umount2(folder_.c_str(), MNT_DETACH);
}

void SmallDisk::fill(std::uintmax_t left) {
    auto available = free_bytes();
    // With 10 MiB free and left 4096, wanted is 10 MiB minus 4096; when left is at or above the
    // free space, nothing is written.
    std::uintmax_t wanted = available > left ? available - left : 0;
    UniqueFd fd(::open((folder_ / kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!fd) throw std::runtime_error("remplissage : " + std::string(std::strerror(errno)));
    std::vector<char> zeros(std::size_t{1} << 16, 0);
    while (wanted > 0) {
        // Writes in 64 KiB chunks; a write of zero bytes or an error ends the loop.
        auto n = ::write(fd.get(), zeros.data(), std::min<std::uintmax_t>(wanted, zeros.size()));
        if (n <= 0) break;  // full already
        wanted -= static_cast<std::uintmax_t>(n);
    }
}

void SmallDisk::free_space() { fs::remove(folder_ / kFiller); }

void SmallDisk::set_read_only(bool read_only) {
    unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
    if (::mount("quilmera-test", folder_.c_str(), "tmpfs", flags, nullptr) != 0)
        throw std::runtime_error("remount " + folder_.string() + " : " + std::strerror(errno));
}

std::uintmax_t SmallDisk::free_bytes() const {
    struct statvfs stats {};
    if (::statvfs(folder_.c_str(), &stats) != 0) return 0;
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize; a failing
    // statvfs reads as no space.
    return static_cast<std::uintmax_t>(stats.f_bavail) * stats.f_frsize;
}

}  // namespace quilmera::test
