#pragma once
// Whole-file writes that a reader never sees half done.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/file_stamp.hpp"
#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace quilmera {

// Writes the bytes to a new file beside `file` and renames it over `file`:
// a reader sees the old content or the new, and a failed write leaves the
// old file as it was. `mode` is given to open (the process's mask applies).
Result<void> write_file_atomically(const std::filesystem::path& file, std::string_view bytes, int mode = 0666);

// The same, for content made piece by piece: the pieces go to a new file
// beside `file` (".quilmera-XXXXXX") as they come, and `commit` syncs it and
// renames it over `file`, answering the stamp of the file put in place.
// Until then `file` keeps its old content; a writer that fails or is dropped
// before `commit` removes its new file.
class AtomicFileWriter {
public:
    static Result<AtomicFileWriter> create(const std::filesystem::path& file, int mode = 0666);

    AtomicFileWriter(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter& operator=(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    ~AtomicFileWriter();

    Result<void> write(std::string_view bytes);
    // Bytes written so far.
    std::uintmax_t size() const { return size_; }
    Result<FileStamp> commit();

private:
    AtomicFileWriter(std::filesystem::path file, std::filesystem::path temporary, UniqueFd fd)
        : file_(std::move(file)), temporary_(std::move(temporary)), fd_(std::move(fd)) {}
    void discard();

    std::filesystem::path file_;
    std::filesystem::path temporary_;  // empty once committed or discarded
    UniqueFd fd_;
    std::uintmax_t size_ = 0;
};

// Whether `name` is that of an `AtomicFileWriter`'s new file: a leading dot,
// the app's name and six letters or digits, a name that no one types, so
// that a file a writer cut short by a crash left behind is known for one
// whatever else its folder holds. The name tells nothing of the target:
// any target's name fits within a folder entry.
bool is_atomic_write_temporary(std::string_view name);

}  // namespace quilmera
