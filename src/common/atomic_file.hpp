#pragma once
// Whole-file writes that a reader never sees half done.

#include <filesystem>
#include <optional>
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
// beside `file` ("<name>.XXXXXX") as they come, and `commit` syncs it and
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

// When `name` has the form of the new file of a write to a file of that
// folder ("<target>.XXXXXX", six letters or digits): the target's name.
// A writer cut short by a crash leaves such a file behind.
std::optional<std::string_view> atomic_write_target(std::string_view name);

}  // namespace quilmera
