#pragma once
// What each chat's Markdown copy was made from, kept in suivi.db (table
// `copies`) beside a count of the changes to the chat, so that a copy is
// written again only when something it shows has changed: a start on an
// unchanged store writes no file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "wa/sqlite.hpp"

namespace quilmera {

// Counts a change to what the chats' copies show. Every write of a message
// or a transcription calls it inside its own transaction, so that a change
// outlives a stop that comes before the copy is made.
Result<void> note_copy_changes(sql::Db& db, const std::set<std::string>& chat_ids);

// What a copy on disk was made from. The messages are stood for by the
// chat's change count, read before them; everything else the text depends
// on is here.
struct CopySource {
    std::int64_t version = 0;              // the chat's change count
    std::optional<std::string> name;       // `chats.nom` as read (none: NULL, or no row)
    bool group = false;
    std::optional<std::string> first_name; // the name on the user's lines; none when the copy has none
    std::string format;                    // the rendering and the local zone (`copy_format`)
    std::string file;                      // the file's name in the folder
    std::uintmax_t size = 0;               // its length in bytes

    bool operator==(const CopySource&) const = default;
};

// The chat's change count and the record of its last copy (none when there
// is no record or it cannot be read). The caller holds the database lock.
struct CopyState {
    std::int64_t version = 0;
    std::optional<CopySource> made;
};
CopyState read_copy_state(sql::Db& db, const std::string& chat_id);

// Keeps the records of copies just written, in one transaction; a record
// that cannot be kept only costs writing that copy again at the next start.
void record_copies(sql::Db& db, const std::vector<std::pair<std::string, CopySource>>& copies);

// Whether the file `made` describes is still in `folder` as written.
bool copy_file_intact(const std::filesystem::path& folder, const CopySource& made);

}  // namespace quilmera
