#pragma once
// The user's settings, as settings.json holds them.

#include <string>

#include "common/json.hpp"
#include "common/result.hpp"

namespace quilmera {

struct Settings {
    std::string prenom;   // first name: home greeting, own messages in exports
    std::string projets;  // projects folder; empty means the home folder
    std::string partage;  // network share, "smb://…" or "afp://…", or empty
    bool configure = false;  // the first-run setup has been saved

    bool operator==(const Settings&) const = default;
};

// From an object (by key) or an array (field order); errors name "struct Settings".
Result<Settings> read_settings(const json& value);

// settings.json: one object, the four keys in order, pretty-printed with
// two-space indentation, no newline at the end.
std::string settings_file_text(const Settings& settings);
Result<Settings> parse_settings_text(std::string_view text);

}  // namespace quilmera
