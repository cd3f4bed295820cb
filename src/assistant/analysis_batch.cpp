/*
 * Writes the French input text for one analysis batch. It runs in a fixed order: the current time
 * and the day, the day's existing summary, the conversation summaries already written, the open
 * follow-up items, and finally the new messages. The new messages are grouped into one section per
 * conversation, in order of each conversation's first message in the batch. A conversation with
 * earlier messages lists them as context before its new ones.
 */
#include "assistant/analysis_batch.hpp"

#include <set>

#include <fmt/format.h>

#include "assistant/json_fields.hpp"
#include "wa/clock.hpp"

namespace quilmera {

namespace {

// A member that is missing, or that text_member cannot read as text, becomes "".
std::string text_field(const json& object, const char* key) { return text_member(object, key).value_or(""); }

// One conversation's section, headed by its first message of the batch.
void append_conversation(std::string& text, const AnalysisBatch& batch, const MsgRow& first) {
    const std::string& chat_id = first.chat_id;
    text += fmt::format("\n### « {} » (chat_id: {}) — {}\n", first.nom, chat_id,
                        first.groupe ? "groupe" : "conversation privée");
    // The context block and the "Nouveaux :" label appear only when the conversation has earlier
    // messages.
    auto context = batch.context.find(chat_id);
    if (context != batch.context.end() && !context->second.empty()) {
        text += "Contexte (messages précédents, déjà analysés) :\n";
        for (const auto& row : context->second) {
            std::string row_day = day_of_ts(row.ts);
            // Only context rows from another day carry their %Y-%m-%d date; rows from the analysed
            // day carry none.
            std::string prefix = row_day != batch.day ? row_day + " " : std::string();
            text += fmt::format("{}{}\n", prefix, render_message_line(row));
        }
        text += "Nouveaux :\n";
    }
    // Each new message is tagged "(m<n>)" with its row number, and every row of the batch is
    // scanned for each conversation.
    for (const auto& row : batch.rows)
        if (row.chat_id == chat_id) text += fmt::format("(m{}) {}\n", row.n, render_message_line(row));
}

}  // namespace

std::string build_analysis_input(const AnalysisBatch& batch, std::string_view now_text) {
    std::string text = fmt::format("Maintenant : {}.\nJournée analysée : {}.\n\n## Résumé actuel de cette journée\n",
                                   now_text, batch.date_text);
    // An empty stored summary becomes a placeholder, so the section never appears blank.
    text += batch.old_summary.empty() ? std::string("(aucun pour l'instant)") : batch.old_summary;
    text += "\n(à réécrire au format JSON demandé, en intégrant les nouveaux messages)";

    text += "\n\n## Fiches conversations déjà écrites pour cette journée\n";
    if (batch.old_conversations.empty()) text += "(aucune)\n";
    for (const auto& element : batch.old_conversations)
        text += fmt::format("- [{}] {} : {}\n", text_field(element, "chat_id"), text_field(element, "nom"),
                            text_field(element, "resume"));

    text += "\n## Suivis ouverts\n";
    if (batch.open_items.empty()) text += "(aucun)\n";
    for (const auto& item : batch.open_items) {
        std::string due = item.echeance.empty() ? std::string() : fmt::format(" — échéance {}", item.echeance);
        text += fmt::format("#{} [{}] {} : {}{} (conversation {})\n", item.id, item.type, item.contact, item.quoi,
                            due, item.chat_id);
    }

    text += "\n## Nouveaux messages à intégrer\n";
    // Only a chat's first row starts a section, so interleaved conversations still get one section
    // each.
    std::set<std::string> seen;
    for (const auto& row : batch.rows)
        if (seen.insert(row.chat_id).second) append_conversation(text, batch, row);
    return text;
}

}  // namespace quilmera
