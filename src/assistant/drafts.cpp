/*
 * Writes a WhatsApp reply draft for one chat. draft_job first reads, under the store lock, the
 * chat's name and group flag, its last 40 messages and an optional follow-up item. It then builds
 * an input text with the current time, the messages grouped by day, the item's goal and the user's
 * instruction. It runs the tool with kDraftPrompt and strips quotes from the answer. An unknown
 * chat stops the work before the tool runs.
 */
#include "assistant/drafts.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "assistant/claude_tool.hpp"
#include "common/white_space.hpp"
#include "main/app.hpp"
#include "wa/clock.hpp"
#include "wa/wa.hpp"

namespace quilmera {

// The rule to answer with the message text alone is what clean_draft_reply relies on.
const std::string_view kDraftPrompt =
    "Tu rédiges des messages WhatsApp au nom de l'utilisateur (« Moi » dans la conversation), chef d'entreprise, qui "
    "les relira avant envoi.\n"
    "Règles :\n"
    "- Imite son ton dans CETTE conversation : tutoiement ou vouvoiement, longueur, ponctuation, emojis ou non, "
    "formules d'ouverture habituelles.\n"
    "- Message court et naturel, comme écrit sur un téléphone. Pas de signature, pas d'objet, pas de formules d'IA "
    "(« N'hésitez pas », « Je reste à votre disposition » seulement si lui-même les utilise).\n"
    "- N'invente aucun fait, prix, date ou engagement absent de la conversation ou de la consigne. Si une info "
    "manque, écris le message sans elle plutôt que de l'inventer.\n"
    "- Réponds UNIQUEMENT par le texte du message, sans guillemets ni commentaire.";

namespace {

constexpr std::string_view kUnknownChat = "Conversation inconnue.";

struct DraftRows {
    std::string chat_name;
    bool group = false;
    std::vector<MsgRow> messages;
    std::optional<DraftItem> item;
};

// The lock taken from wa.db covers all three reads and is released on return, before the tool
// runs.
Result<DraftRows> read_draft_rows(Wa& wa, const std::string& chat_id, std::optional<std::int64_t> item_id) {
    DraftRows rows;
    auto db = wa.db.lock();
    auto chat = db->prepare("SELECT coalesce(nom, id), groupe FROM chats WHERE id=?1");
    // A failed prepare or bind is reported with the same unknown-chat text.
    if (!chat || !chat->bind(1, chat_id)) return Err{std::string(kUnknownChat)};
    auto found = chat->step();
    if (!found || !*found) return Err{std::string(kUnknownChat)};
    rows.chat_name = chat->column_text(0);
    rows.group = chat->column_int(1) != 0;

    rows.messages = load_msg_rows(
        *db,
        fmt::format("SELECT {} FROM messages m LEFT JOIN chats c ON c.id=m.chat_id WHERE m.chat_id=?1 "
                    "ORDER BY m.ts DESC LIMIT 40",
                    kMsgRowColumns),
        chat_id);
    // The query takes the newest 40 by timestamp; reversing them puts the oldest first for the
    // tool.
    std::reverse(rows.messages.begin(), rows.messages.end());

    if (item_id) {
        auto item = db->prepare("SELECT type, coalesce(quoi,''), coalesce(echeance,'') FROM suivis WHERE id=?1");
        if (item && item->bind(1, *item_id)) {
            auto row = item->step();
            // A missing item, or one whose type is NULL, leaves rows.item empty, so the draft goes
            // on without a goal instead of failing.
            if (row && *row && item->column_type(0) != sql::ColumnType::Null)
                rows.item = DraftItem{item->column_text(0), item->column_text(1), item->column_text(2)};
        }
    }
    return rows;
}

}  // namespace

// Any type other than the first three, rappel included, gets the engagement goal.
std::string_view draft_goal(std::string_view item_type) {
    if (item_type == "a_repondre") return "répondre à sa demande";
    if (item_type == "relance") return "relancer poliment la personne";
    if (item_type == "attente") return "relancer pour obtenir ce qui est attendu";
    return "tenir l'engagement ou confirmer le rendez-vous";
}

std::string draft_input(const DraftContext& context) {
    std::string input = fmt::format("Maintenant : {}.\nConversation « {} » ({}). Derniers messages :\n", context.now,
                                    context.chat_name, context.group ? "groupe" : "privée");
    // It starts empty so that the first message always gets a day header. Example: two messages on
    // one day and one on the next give two headers.
    std::optional<std::string> previous_day;
    for (const auto& message : context.messages) {
        std::string day = day_of_ts(message.ts);
        if (day != previous_day) input += fmt::format("— {} —\n", day);
        previous_day = day;
        input += render_message_line(message);
        input += '\n';
    }
    if (context.item) {
        const auto& item = *context.item;
        // An empty due date adds nothing to the goal line.
        std::string due = item.echeance.empty() ? std::string() : fmt::format(" (échéance {})", item.echeance);
        input += fmt::format("\nObjectif du message : {}. Sujet du suivi : {}{}.\n", draft_goal(item.type), item.quoi,
                             due);
    }
    std::string_view instruction = trim_white_space(context.instruction);
    // A blank instruction is left out of the input.
    if (!instruction.empty()) input += fmt::format("\nConsigne de l'utilisateur : {}\n", instruction);
    input += "\nÉcris le message à envoyer maintenant.";
    return input;
}

// Every leading and trailing double quote is removed, and inner quotes stay. Example: ""Salut
// "toi""" becomes Salut "toi.
std::string clean_draft_reply(std::string_view reply) {
    std::string_view text = trim_white_space(reply);
    while (text.starts_with('"')) text.remove_prefix(1);
    while (text.ends_with('"')) text.remove_suffix(1);
    return std::string(trim_white_space(text));
}

Result<std::string> draft_job(App& app, const std::string& chat_id, std::optional<std::int64_t> item_id,
                              const std::string& instruction) {
    auto wa = TRY(require_store(app));
    auto rows = TRY(read_draft_rows(*wa, chat_id, item_id));
    DraftContext context{now_french(), std::move(rows.chat_name), rows.group, std::move(rows.messages),
                         std::move(rows.item), instruction};
    auto reply = TRY(run_claude(wa->dir, kDraftPrompt, draft_input(context)));
    return clean_draft_reply(reply);
}

}  // namespace quilmera
