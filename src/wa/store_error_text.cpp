/*
 * Turns SQLite's generic messages for a full disk, a read-only database and an I/O error into the
 * user's texts, comparing whole strings against `sqlite3_errstr`.
 */
#include "wa/store_error_text.hpp"

#include <array>
#include <utility>

#include <sqlite3.h>

#include "common/file_error_text.hpp"

namespace quilmera {

std::string store_error_for_user(std::string_view error) {
    // SQLite's texts for these codes, as sqlite3_errmsg gives them.
    static const std::array<std::pair<int, std::string_view>, 3> kCauses = {{
        {SQLITE_FULL, kDiskFullText},
        {SQLITE_READONLY, kDiskReadOnlyText},
        {SQLITE_IOERR, kDiskWriteErrorText},
    }};
    // The match is on equality, so an error text that adds anything to SQLite's own is returned as
    // it came.
    for (const auto& [code, text] : kCauses)
        if (error == sqlite3_errstr(code)) return std::string(text);
    return std::string(error);
}

}  // namespace quilmera
