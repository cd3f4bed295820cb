/*
 * Turns the assistant's parsed JSON reply into database writes for one batch. write_analysis opens
 * a deferred transaction and first replaces the day's rapports row with the chosen summary and the
 * merged conversation list. It then inserts new follow-up items, closes and amends the listed
 * ones, and last marks the batch's unchanged messages analysed. The first failing step returns its
 * error before commit, so none of the writes are committed. The helpers read members through the
 * json_fields accessors and skip any element that lacks a needed field.
 */
#include "assistant/analysis_reply.hpp"

#include <charconv>

#include "assistant/json_fields.hpp"
#include "common/white_space.hpp"
#include "wa/clock.hpp"

namespace quilmera {

namespace {

// A due text counts only if parse_echeance accepts it; an absent member counts as invalid too.
bool valid_due(const std::optional<std::string>& text) { return text && parse_echeance(*text).has_value(); }

// Removes every leading copy of c, so "mm12" becomes "12". It is used for the m of message
// references and the # of item ids.
std::string_view strip_leading(std::string_view text, char c) {
    while (!text.empty() && text.front() == c) text.remove_prefix(1);
    return text;
}

// Types accepted as given; any other type text, including an empty one, is stored as rappel.
constexpr std::string_view kItemTypes[] = {"a_repondre", "relance", "attente", "rappel"};

// An absent or non-list nouveaux_suivis inserts nothing. The message column is filled by a
// subquery from the reference's number n, not taken from the reply as an id.
Result<void> insert_new_items(sql::Db& db, const AnalysisBatch& batch, const json& reply, std::int64_t now) {
    const json* items = list_member(reply, "nouveaux_suivis");
    if (!items) return {};
    auto stmt = TRY(db.prepare(
        "INSERT INTO suivis(type, chat_id, contact, quoi, echeance, priorite, cree, depuis, message) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,(SELECT id FROM messages WHERE n=?9))"));
    for (const auto& item : *items) {
        std::string quoi(trim_white_space(text_member(item, "quoi").value_or("")));
        // An item whose quoi is missing or only white space is dropped without a row.
        if (quoi.empty()) continue;
        std::string type = text_member(item, "type").value_or("");
        bool known_type = false;
        for (auto name : kItemTypes) known_type = known_type || type == name;
        if (!known_type) type = "rappel";
        auto echeance = text_member(item, "echeance");
        // An invalid due date is stored as NULL, not as the given text.
        if (!valid_due(echeance)) echeance.reset();
        auto depuis = text_member(item, "depuis");
        std::int64_t message = -1;
        // Example: "m123" becomes 123. "x5" or "m" fails to parse and binds -1 instead.
        if (auto reference = text_member(item, "message"))
            message = parse_i64(strip_leading(*reference, 'm')).value_or(-1);

        // One prepared statement serves every item; reset before each bind makes it reusable.
        stmt.reset();
        TRY_VOID(stmt.bind_all(type, text_member(item, "chat_id").value_or(""),
                               text_member(item, "contact").value_or(""), quoi, echeance,
                               text_member(item, "priorite").value_or("normale"), now,
                               valid_due(depuis) ? *depuis : batch.day, message));
        TRY_VOID(stmt.run());
    }
    return {};
}

// Ids may be JSON numbers or text such as "#12" or "12"; anything else is skipped. The fait=0
// condition leaves an already closed item and its fait_le untouched, so a repeated id has no
// further effect.
Result<void> close_items(sql::Db& db, const json& reply, std::int64_t now) {
    const json* ids = list_member(reply, "suivis_clos");
    if (!ids) return {};
    auto stmt = TRY(db.prepare("UPDATE suivis SET fait=1, fait_le=?1 WHERE id=?2 AND fait=0"));
    for (const auto& value : *ids) {
        std::optional<std::int64_t> id =
            value.is_string() ? parse_i64(strip_leading(value.get_ref<const std::string&>(), '#')) : json_i64(value);
        if (!id) continue;
        stmt.reset();
        TRY_VOID(stmt.bind_all(now, *id));
        TRY_VOID(stmt.run());
    }
    return {};
}

Result<void> amend_items(sql::Db& db, const json& reply) {
    const json* changes = list_member(reply, "suivis_modifies");
    if (!changes) return {};
    auto what = TRY(db.prepare("UPDATE suivis SET quoi=?1 WHERE id=?2"));
    // A due date set by hand is the user's; an unchanged one must not re-arm
    // the reminder.
    auto due = TRY(db.prepare(
        "UPDATE suivis SET echeance=?1, notifie=0 WHERE id=?2 AND coalesce(echeance,'')<>?1 "
        "AND coalesce(date_manuelle,0)=0"));
    for (const auto& change : *changes) {
        auto id = i64_member(change, "id");
        if (!id) continue;
        // quoi is replaced only by non-blank text.
        if (auto quoi = text_member(change, "quoi"); quoi && !is_blank(*quoi)) {
            what.reset();
            TRY_VOID(what.bind_all(*quoi, *id));
            TRY_VOID(what.run());
        }
        // A due date is sent only when it parses; the statement itself also requires that it
        // differs from the stored one (NULL compared as empty) and that no manual date is set.
        if (auto echeance = text_member(change, "echeance"); valid_due(echeance)) {
            due.reset();
            TRY_VOID(due.bind_all(*echeance, *id));
            TRY_VOID(due.run());
        }
    }
    return {};
}

// Only the rows still as the tool read them: the tool ran for minutes
// without the lock, and an edit or a transcription that landed meanwhile
// set `analyse` back to 0 for a text the tool never saw. Such a row stays
// pending for a later batch.
Result<void> mark_analysed(sql::Db& db, const AnalysisBatch& batch) {
    // IS matches a NULL transcription to a NULL bound value, which = would not, and texte is
    // compared with NULL taken as empty.
    auto stmt = TRY(db.prepare(
        "UPDATE messages SET analyse=1 WHERE n=?1 AND coalesce(texte,'')=?2 AND transcription IS ?3"));
    for (const auto& row : batch.rows) {
        stmt.reset();
        TRY_VOID(stmt.bind_all(row.n, row.texte, row.transcription));
        TRY_VOID(stmt.run());
    }
    return {};
}

}  // namespace

// Matching uses exact chat_id text, and an incoming element without a non-empty chat_id is
// dropped. Two incoming elements with the same id leave the later one, since it matches the first
// once that has been appended.
json merge_conversations(json old_list, const json& reply) {
    const json* incoming = list_member(reply, "conversations");
    if (!incoming) return old_list;
    for (const auto& element : *incoming) {
        auto chat_id = text_member(element, "chat_id");
        if (!chat_id || chat_id->empty()) continue;
        bool replaced = false;
        for (auto& existing : old_list) {
            if (text_member(existing, "chat_id") == chat_id) {
                existing = element;
                replaced = true;
                break;
            }
        }
        if (!replaced) old_list.push_back(element);
    }
    return old_list;
}

// Example: resume "  " keeps the old summary. {"sujets":[]} keeps it too. An object with at least
// one subject is stored as that whole object, dumped as JSON text.
std::string choose_summary(const std::string& old_summary, const json& reply) {
    const json* resume = member(reply, "resume");
    if (!resume) return old_summary;
    if (resume->is_string() && !is_blank(resume->get_ref<const std::string&>())) return resume->get<std::string>();
    const json* subjects = list_member(*resume, "sujets");
    if (subjects && !subjects->empty()) return dump_json(*resume);
    return old_summary;
}

// from_chars takes a leading minus but not a plus, so a plus is stripped by hand and "+-5" is
// refused. Empty text, trailing characters or a value outside 64 bits give nullopt.
std::optional<std::int64_t> parse_i64(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

Result<void> write_analysis(sql::Db& db, const AnalysisBatch& batch, const json& reply, std::int64_t now) {
    auto transaction = TRY(sql::Transaction::begin(db, "BEGIN DEFERRED"));
    {
        auto report = TRY(db.prepare("INSERT OR REPLACE INTO rapports(jour, resume, conversations, maj) "
                                     "VALUES(?1, ?2, ?3, ?4)"));
        TRY_VOID(report.bind_all(batch.day, choose_summary(batch.old_summary, reply),
                                 dump_json(merge_conversations(batch.old_conversations, reply)), now));
        TRY_VOID(report.run());
    }
    TRY_VOID(insert_new_items(db, batch, reply, now));
    TRY_VOID(close_items(db, reply, now));
    TRY_VOID(amend_items(db, reply));
    TRY_VOID(mark_analysed(db, batch));
    // Only commit makes the writes durable, and its own error is returned as it is.
    return transaction.commit();
}

}  // namespace quilmera
