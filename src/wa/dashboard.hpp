#pragma once
// `wa_dashboard`: one local day as the follow-up view and the summary page
// show it, read under one hold of the database lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "wa/sqlite.hpp"
#include "wa/wa.hpp"

namespace quilmera {

// The `Dashboard` object (keys sorted) for `day` (missing or not a
// "%Y-%m-%d" date: the local day of `now`). Every part degrades on its own:
// a failed read gives an empty list, an empty text or 0 for that part.
json build_dashboard(Wa& wa, const std::optional<std::string>& day, std::int64_t now);

// Column 0 of the first row of a query without parameters; 0 on any error.
std::int64_t count_query(sql::Db& db, std::string_view sql);

}  // namespace quilmera
