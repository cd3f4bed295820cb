#pragma once
// What the user reads when the store refuses to write: SQLite's own texts
// for the usual causes, said in French.

#include <string>
#include <string_view>

namespace quilmera {

// "le disque est plein" for SQLite's "database or disk is full", and so on
// for a read-only store and an I/O error; any other text as it is.
std::string store_error_for_user(std::string_view error);

}  // namespace quilmera
