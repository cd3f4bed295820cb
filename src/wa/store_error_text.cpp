#include "wa/store_error_text.hpp"

#include <array>
#include <utility>

#include <sqlite3.h>

namespace quilmera {

std::string store_error_for_user(std::string_view error) {
    // SQLite's texts for these codes, as sqlite3_errmsg gives them.
    static const std::array<std::pair<int, const char*>, 3> kCauses = {{
        {SQLITE_FULL, "le disque est plein"},
        {SQLITE_READONLY, "le disque refuse l’écriture"},
        {SQLITE_IOERR, "erreur d’écriture sur le disque"},
    }};
    for (const auto& [code, text] : kCauses)
        if (error == sqlite3_errstr(code)) return text;
    return std::string(error);
}

}  // namespace quilmera
