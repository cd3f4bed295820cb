/*
 * Puts a file's new content in place all at once, either through GLib's one-call write or through
 * a writer that fills a temporary file beside the target, syncs it and renames it over the target
 * at commit. The writer owns the temporary's name and descriptor. `discard` removes an uncommitted
 * temporary and is run by the destructor and by move assignment. An empty temporary path marks a
 * writer that has committed, discarded or been moved from.
 */
#include "common/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include <glib.h>
#include <glib/gstdio.h>

#include "common/file_error_text.hpp"
#include "common/glib_ptr.hpp"

namespace quilmera {

namespace {

// What g_mkstemp_full puts in place of "XXXXXX".
constexpr std::string_view kTemporaryLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kTemporaryMark = ".quilmera-";
// Ten characters of mark plus six X's: a temporary's name is always sixteen characters long.
constexpr std::string_view kTemporaryPattern = ".quilmera-XXXXXX";

Err system_error(const std::filesystem::path& file, int error) {
    return Err{file.filename().string() + " : " + file_error_cause(error)};
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& file, std::string_view bytes, int mode) {
    GError* raw = nullptr;
    if (!g_file_set_contents_full(file.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, mode, &raw)) {
        GErrorPtr error(raw);
        return Err{file.filename().string() + " : " + file_error_cause(error.get())};
    }
    return {};
}

// A name counts only when it is exactly as long as the pattern, begins with the mark and ends in
// six characters from the alphabet g_mkstemp_full uses: ".quilmera-a1B2c3" matches, while
// ".quilmera-a1B2c" (too short) and ".quilmera-a1B2c_" do not.
bool is_atomic_write_temporary(std::string_view name) {
    return name.size() == kTemporaryPattern.size() && name.starts_with(kTemporaryMark) &&
           name.substr(kTemporaryMark.size()).find_first_not_of(kTemporaryLetters) == std::string_view::npos;
}

Result<AtomicFileWriter> AtomicFileWriter::create(const std::filesystem::path& file, int mode) {
    // The temporary goes in the target's own folder so the later rename stays on one filesystem;
    // g_mkstemp_full rewrites the six X's of this buffer in place, which is why the edited string
    // is what the writer keeps.
    std::string temporary = (file.parent_path() / kTemporaryPattern).string();
    int fd = g_mkstemp_full(temporary.data(), O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) return system_error(file, errno);
    return AtomicFileWriter(file, temporary, UniqueFd(fd));
}

// The moved-from writer is left with an empty temporary path, so its destructor unlinks nothing.
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : file_(std::move(other.file_)),
      temporary_(std::exchange(other.temporary_, {})),
      fd_(std::move(other.fd_)),
      size_(other.size_) {}

AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& other) noexcept {
    if (this != &other) {
        // This writer's own uncommitted temporary is removed before it takes over the other's.
        discard();
        file_ = std::move(other.file_);
        temporary_ = std::exchange(other.temporary_, {});
        fd_ = std::move(other.fd_);
        size_ = other.size_;
    }
    return *this;
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

void AtomicFileWriter::discard() {
    fd_.reset();
    // A failed unlink is ignored: there is no caller left to tell.
    if (!temporary_.empty()) (void)g_unlink(temporary_.c_str());
    temporary_.clear();
}

Result<void> AtomicFileWriter::write(std::string_view bytes) {
    // Refused once `commit` or `discard` has emptied the temporary path.
    if (temporary_.empty()) return Err{file_.filename().string() + " : fichier déjà fermé"};
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        // A write interrupted by a signal is retried; a short write leaves the remaining bytes for
        // the next turn of the loop.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return system_error(file_, errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
        size_ += static_cast<std::uintmax_t>(n);
    }
    return {};
}

Result<FileStamp> AtomicFileWriter::commit() {
    if (temporary_.empty()) return Err{file_.filename().string() + " : fichier déjà fermé"};
    // Synced before the rename: after a crash the name holds the old
    // content or the whole new one, never an empty file.
    if (::fsync(fd_.get()) != 0) return system_error(file_, errno);
    // Taken once the last byte is written: a rename keeps the inode and
    // the modification time.
    auto stamp = file_stamp(fd_.get());
    if (!stamp) return Err{file_.filename().string() + " : " + stamp.error()};
    // The descriptor is released before closing so that `fd_` does not close it a second time, and
    // a failed close is reported.
    if (::close(fd_.release()) != 0) return system_error(file_, errno);
    // On a failed rename `temporary_` is still set, so the destructor removes the temporary and
    // the target keeps its old content.
    if (std::rename(temporary_.c_str(), file_.c_str()) != 0) return system_error(file_, errno);
    temporary_.clear();
    return stamp;
}

}  // namespace quilmera
