/*
 * Keeps each chat's copy record as JSON text in the `copies` table, beside the chat's change
 * count. `note_copy_changes` raises the count. `unrecord_copies` writes records without a source
 * before files are put in place, and `record_copies` writes full ones afterwards; both go through
 * `write_records` in one transaction. `read_copy_state` and `recorded_files` parse the stored text
 * back through `from_json`, and any text that fails to parse counts as no record.
 */
#include "wa/copy_record.hpp"

#include "common/json.hpp"

namespace quilmera {

namespace {

// {"fichier": name, "source": {...} or null}. Records written before the
// files' stamps were kept have no "source" and are not read: their copies
// are written again once. Records written while the stamp held the file's
// device number also have "volume", which is not read: the rest of the
// stamp vouches for the file.
json to_json(const CopyRecord& record) {
    // A missing name is stored as JSON null; on reading, null or any other non-string value comes
    // back as none.
    auto optional_text = [](const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); };
    json source = nullptr;
    if (const auto& made = record.source) {
        source = json{{"version", made->version},       {"nom", optional_text(made->name)},
                      {"groupe", made->group},           {"prenom", optional_text(made->first_name)},
                      {"format", made->format},          {"taille", made->stamp.size},
                      {"inode", made->stamp.inode},      {"modifie_ns", made->stamp.mtime_ns}};
    }
    return json{{"fichier", record.file}, {"source", std::move(source)}};
}

std::optional<CopyRecord> from_json(const std::string& text) {
    json record = json::parse(text, nullptr, /*allow_exceptions=*/false);
    // Text without "source" counts as unreadable, so the chat has no record and its copy is
    // written again.
    if (!record.is_object() || !record.contains("source")) return std::nullopt;
    auto optional_text = [](const json& value) {
        return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
    };
    // `at` and `get` throw on a missing key or a wrong type, and the catch turns the whole record
    // into none rather than a partial one.
    try {
        CopyRecord read{record.at("fichier").get<std::string>(), std::nullopt};
        const json& source = record.at("source");
        // A withdrawn record still holds the file name for the chat, but it vouches for nothing in
        // the file.
        if (source.is_null()) return read;
        CopySource made;
        made.version = source.at("version").get<std::int64_t>();
        made.name = optional_text(source.at("nom"));
        made.group = source.at("groupe").get<bool>();
        made.first_name = optional_text(source.at("prenom"));
        made.format = source.at("format").get<std::string>();
        made.stamp.size = source.at("taille").get<std::uint64_t>();
        made.stamp.inode = source.at("inode").get<std::uint64_t>();
        made.stamp.mtime_ns = source.at("modifie_ns").get<std::int64_t>();
        read.source = std::move(made);
        return read;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// Writes each record in one transaction; the first failure ends it.
Result<void> write_records(sql::Db& db, const std::vector<std::pair<std::string, CopyRecord>>& records) {
    // An empty batch opens no transaction at all.
    if (records.empty()) return {};
    auto transaction = TRY(sql::Transaction::begin(db));
    for (const auto& [chat_id, record] : records) {
        // The upsert replaces only `copie`, so the chat's change count is left as it was.
        auto stmt = TRY(db.cached(
            "INSERT INTO copies(chat_id, copie) VALUES(?1, ?2) ON CONFLICT(chat_id) DO UPDATE SET copie=excluded.copie"));
        TRY_VOID(stmt->bind_all(chat_id, dump_json(to_json(record))));
        TRY_VOID(stmt->run());
    }
    return transaction.commit();
}

}  // namespace

Result<void> note_copy_changes(sql::Db& db, const std::set<std::string>& chat_ids) {
    for (const auto& chat_id : chat_ids) {
        // A chat without a row starts at 1, and any other chat gains one: a record made at count 3
        // no longer matches once a message raises the count to 4.
        auto stmt = TRY(db.cached(
            "INSERT INTO copies(chat_id, version) VALUES(?1, 1) ON CONFLICT(chat_id) DO UPDATE SET version=version+1"));
        TRY_VOID(stmt->bind(1, chat_id));
        TRY_VOID(stmt->run());
    }
    return {};
}

CopyState read_copy_state(sql::Db& db, const std::string& chat_id) {
    CopyState state;
    auto stmt = db.cached("SELECT version, copie FROM copies WHERE chat_id=?1");
    // A failed prepare or bind gives version 0 and no record, the same as a chat never seen.
    if (!stmt || !(*stmt)->bind(1, chat_id)) return state;
    auto row = (*stmt)->step();
    if (!row || !*row) return state;
    state.version = (*stmt)->column_int(0);
    // A NULL `copie`, as in a row created only by `note_copy_changes`, leaves the record none.
    if ((*stmt)->column_type(1) == sql::ColumnType::Text) state.record = from_json((*stmt)->column_text(1));
    return state;
}

std::map<std::string, std::string> recorded_files(sql::Db& db) {
    std::map<std::string, std::string> files;
    auto stmt = db.prepare("SELECT chat_id, copie FROM copies WHERE copie IS NOT NULL");
    if (!stmt) return files;
    // The loop ends at the last row or at the first failed step. Text that fails to parse is
    // skipped, and `emplace` keeps the first chat when two rows name the same file.
    for (auto row = stmt->step(); row && *row; row = stmt->step()) {
        if (auto record = from_json(stmt->column_text(1))) files.emplace(record->file, stmt->column_text(0));
    }
    return files;
}

Result<void> unrecord_copies(sql::Db& db, const std::vector<std::pair<std::string, std::string>>& chat_files) {
    std::vector<std::pair<std::string, CopyRecord>> withdrawn;
    // Each record keeps its file name but loses its source, so the name stays taken while nothing
    // vouches for the file.
    for (const auto& [chat_id, file] : chat_files) withdrawn.emplace_back(chat_id, CopyRecord{file, std::nullopt});
    return write_records(db, withdrawn);
}

void record_copies(sql::Db& db, const std::vector<std::pair<std::string, CopyRecord>>& copies) {
    (void)write_records(db, copies);
}

bool copy_file_intact(const std::filesystem::path& folder, const std::string& file, const CopySource& made) {
    // The whole stamp is compared; a file with no stamp counts as changed.
    auto stamp = file_stamp(folder / file);
    return stamp && *stamp == made.stamp;
}

}  // namespace quilmera
