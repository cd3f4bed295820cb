#include "main/settings.hpp"

#include "main/flat_record.hpp"

namespace quilmera {

namespace {

const std::array<RecordField<Settings>, 4> kSettingsFields = {{
    {"prenom", &Settings::prenom},
    {"projets", &Settings::projets},
    {"partage", &Settings::partage},
    {"configure", &Settings::configure},
}};

}  // namespace

Result<Settings> read_settings(const json& value) {
    return read_flat_record(value, "struct Settings", kSettingsFields);
}

std::string settings_file_text(const Settings& settings) {
    return record_file_text(write_flat_record(settings, kSettingsFields));
}

Result<Settings> parse_settings_text(std::string_view text) {
    return read_settings(TRY(parse_page_json(text)));
}

}  // namespace quilmera
