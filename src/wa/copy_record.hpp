#pragma once
// What each chat's Markdown copy was made from, kept in suivi.db (table
// `copies`) beside a count of the changes to the chat, so that a copy is
// written again only when something it shows has changed: a start on an
// unchanged store writes no file.
//
// A record never vouches for a file that may differ from it: before copies
// are put in place their records are withdrawn (`unrecord_copies`), and
// they are kept again once the files are in place. A stop anywhere leaves
// each chat either a record that describes its file or none, and a chat
// without one has its copy written again.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/file_stamp.hpp"
#include "common/result.hpp"
#include "wa/sqlite.hpp"

namespace quilmera {

// Counts a change to what the chats' copies show. Every write of a message
// or a transcription calls it inside its own transaction, so that a change
// outlives a stop that comes before the copy is made.
Result<void> note_copy_changes(sql::Db& db, const std::set<std::string>& chat_ids);

// What a copy on disk was made from. The messages are stood for by the
// chat's change count, read before them; everything else the text depends
// on is here, and the stamp shows whether the file is still as written.
struct CopySource {
    std::int64_t version = 0;              // the chat's change count
    std::optional<std::string> name;       // `chats.nom` as read (none: NULL, or no row)
    bool group = false;
    std::optional<std::string> first_name; // the name on the user's lines; none when the copy has none
    std::string format;                    // the rendering and the local zone (`copy_format`)
    FileStamp stamp;                       // the file as it was put in place

    bool operator==(const CopySource&) const = default;
};

// A chat's record: the name of its copy's file, which no other chat's copy
// takes while the record holds it, and what the file was made from; none
// once a new copy is on its way (the file may hold the old copy or the new).
struct CopyRecord {
    std::string file;
    std::optional<CopySource> source;
};

// The chat's change count and its record (none when there is no record or
// it cannot be read). The caller holds the database lock.
struct CopyState {
    std::int64_t version = 0;
    std::optional<CopyRecord> record;
};
CopyState read_copy_state(sql::Db& db, const std::string& chat_id);

// The chat each recorded file name belongs to.
std::map<std::string, std::string> recorded_files(sql::Db& db);

// Withdraws what the records of these chats say of their copies, keeping
// the file each holds, in one transaction: called before any of the copies
// is put in place, and none may be when it fails.
Result<void> unrecord_copies(sql::Db& db, const std::vector<std::pair<std::string, std::string>>& chat_files);

// Keeps the records of copies just put in place, in one transaction; a
// record that cannot be kept only costs writing that copy again later.
void record_copies(sql::Db& db, const std::vector<std::pair<std::string, CopyRecord>>& copies);

// Whether the file `file` in `folder` is still the one `made` describes.
bool copy_file_intact(const std::filesystem::path& folder, const std::string& file, const CopySource& made);

}  // namespace quilmera
