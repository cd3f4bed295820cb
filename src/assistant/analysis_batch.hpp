#pragma once
// One batch of the day analysis: what is read from the store for one local
// day, and the input text the assistant tool receives for it.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "wa/msg_row.hpp"

namespace quilmera {

// An open follow-up item as the batch input shows it (NULL texts read as "").
struct OpenSuiviRow {
    std::int64_t id = 0;
    std::string type;
    std::string contact;
    std::string quoi;
    std::string echeance;
    std::string chat_id;
};

struct AnalysisBatch {
    std::string day;        // the local day, "%Y-%m-%d"
    std::string date_text;  // the same day in long French form
    std::string old_summary;            // the day's stored summary, "" when none
    json old_conversations = json::array();  // the day's conversation summaries (a list)
    std::vector<OpenSuiviRow> open_items;    // in id order
    std::vector<MsgRow> rows;                // pending messages of the day, in time order
    // Earlier messages of each conversation of the batch, oldest first.
    std::map<std::string, std::vector<MsgRow>> context;
};

// The input text of the batch's tool run; `now_text` is the current date and
// time in French.
std::string build_analysis_input(const AnalysisBatch& batch, std::string_view now_text);

}  // namespace quilmera
