#pragma once
// Reply drafting: a WhatsApp message written by the assistant tool for one
// conversation, optionally for one follow-up item and with the user's own
// instruction, from the conversation's 40 newest messages. Nothing is stored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "wa/msg_row.hpp"

namespace quilmera {

class App;

extern const std::string_view kDraftPrompt;

// The follow-up item a draft is for.
struct DraftItem {
    std::string type;
    std::string quoi;
    std::string echeance;
};

// What the input text of a draft is built from.
struct DraftContext {
    std::string now;  // `now_french`
    std::string chat_name;
    bool group = false;
    std::vector<MsgRow> messages;  // oldest first
    std::optional<DraftItem> item;
    std::string instruction;
};

// The goal of the message for an item type.
std::string_view draft_goal(std::string_view item_type);

// The input text given to the tool.
std::string draft_input(const DraftContext& context);

// The tool's reply as the page gets it: blanks, then straight double quotes,
// then blanks again removed at both ends.
std::string clean_draft_reply(std::string_view reply);

// Reads the conversation, its messages and the item (under the database
// lock only), runs the tool once and answers the cleaned reply, or
// "Conversation inconnue." or the tool's error text.
Result<std::string> draft_job(App& app, const std::string& chat_id, std::optional<std::int64_t> item_id,
                              const std::string& instruction);

}  // namespace quilmera
