#pragma once
// Applying the assistant's analysis reply to the store: the day's summary
// and conversation summaries, follow-up items created, closed and amended,
// and the batch's messages marked analysed (those whose text did not change
// while the tool ran), all in one transaction.
// Elements of the wrong shape are skipped one by one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/analysis_batch.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "wa/sqlite.hpp"

namespace quilmera {

// The old conversation list with the reply's `conversations` merged in: an
// element replaces the first one with the same `chat_id`, or is appended.
json merge_conversations(json old_list, const json& reply);

// The reply's `resume` when usable (a text that is not blank, or an object
// with a non-empty `sujets` list, as compact JSON), else the old summary.
std::string choose_summary(const std::string& old_summary, const json& reply);

// A signed 64-bit decimal integer with an optional sign and nothing else.
std::optional<std::int64_t> parse_i64(std::string_view text);

// Writes the batch's result in one deferred transaction; any SQL error
// rolls everything back and comes back as the database's text. The caller
// holds the database lock.
Result<void> write_analysis(sql::Db& db, const AnalysisBatch& batch, const json& reply, std::int64_t now);

}  // namespace quilmera
