#include "wa/copy_record.hpp"

#include <system_error>

#include "common/json.hpp"

namespace quilmera {

namespace {

json to_json(const CopySource& source) {
    auto optional_text = [](const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); };
    return json{{"version", source.version}, {"nom", optional_text(source.name)},  {"groupe", source.group},
                {"prenom", optional_text(source.first_name)}, {"format", source.format},
                {"fichier", source.file},    {"taille", source.size}};
}

std::optional<CopySource> from_json(const std::string& text) {
    json record = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!record.is_object()) return std::nullopt;
    auto optional_text = [](const json& value) {
        return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
    };
    try {
        CopySource source;
        source.version = record.at("version").get<std::int64_t>();
        source.name = optional_text(record.at("nom"));
        source.group = record.at("groupe").get<bool>();
        source.first_name = optional_text(record.at("prenom"));
        source.format = record.at("format").get<std::string>();
        source.file = record.at("fichier").get<std::string>();
        source.size = record.at("taille").get<std::uintmax_t>();
        return source;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

Result<void> note_copy_changes(sql::Db& db, const std::set<std::string>& chat_ids) {
    for (const auto& chat_id : chat_ids) {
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
    if (!stmt || !(*stmt)->bind(1, chat_id)) return state;
    auto row = (*stmt)->step();
    if (!row || !*row) return state;
    state.version = (*stmt)->column_int(0);
    if ((*stmt)->column_type(1) == sql::ColumnType::Text) state.made = from_json((*stmt)->column_text(1));
    return state;
}

void record_copies(sql::Db& db, const std::vector<std::pair<std::string, CopySource>>& copies) {
    if (copies.empty()) return;
    auto transaction = sql::Transaction::begin(db);
    if (!transaction) return;
    for (const auto& [chat_id, source] : copies) {
        auto stmt = db.cached(
            "INSERT INTO copies(chat_id, copie) VALUES(?1, ?2) ON CONFLICT(chat_id) DO UPDATE SET copie=excluded.copie");
        if (!stmt || !(*stmt)->bind_all(chat_id, dump_json(to_json(source))) || !(*stmt)->run()) {
            if (db.transaction_lost()) return;
        }
    }
    (void)transaction->commit();
}

bool copy_file_intact(const std::filesystem::path& folder, const CopySource& made) {
    std::error_code ec;
    auto size = std::filesystem::file_size(folder / made.file, ec);
    return !ec && size == made.size;
}

}  // namespace quilmera
