/*
 * Spawns one thread that reformats plain-text day summaries and then, only while the meta flag is
 * absent, rewrites follow-up items and per-conversation summaries in the first person before
 * setting the flag. Each step reads rows under the database lock, releases it for the tool run,
 * then takes it again for an UPDATE whose WHERE clause repeats the value sent. A failed run or
 * unreadable reply skips that row or batch; a stop request returns false up the chain.
 */
#include "assistant/summary_maintenance.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "assistant/claude_tool.hpp"
#include "assistant/json_fields.hpp"
#include "assistant/maintenance_prompts.hpp"
#include "common/white_space.hpp"
#include "common/web_log.hpp"
#include "main/app.hpp"
#include "main/events.hpp"
#include "wa/store_access.hpp"
#include "wa/store_log.hpp"

namespace quilmera {

namespace {

// Items per tool run: 95 items give runs of 40, 40 and 15.
constexpr std::size_t kItemsPerRun = 40;

bool first_person_done(Wa& wa) {
    auto db = wa.db.lock();
    auto stmt = db->prepare("SELECT 1 FROM meta WHERE cle='premiere_personne'");
    if (!stmt) return false;
    auto row = stmt->step();
    // step yields a Result of whether a row came; a failing prepare or step reads as not done, so
    // the rewrite runs again.
    return row && *row;
}

struct TextPair {
    std::string key;
    std::string value;
};

// The rows of a two-column query whose columns are both texts; other rows
// are skipped, a failing query gives what was read so far.
std::vector<TextPair> read_text_pairs(Wa& wa, std::string_view sql) {
    std::vector<TextPair> pairs;
    auto db = wa.db.lock();
    auto stmt = db->prepare(sql);
    if (!stmt) return pairs;
    for (auto row = stmt->step(); row && *row; row = stmt->step()) {
        // Rows where either column is NULL or not text are skipped.
        if (stmt->column_type(0) != sql::ColumnType::Text || stmt->column_type(1) != sql::ColumnType::Text) continue;
        pairs.push_back({stmt->column_text(0), stmt->column_text(1)});
    }
    return pairs;
}

struct Item {
    std::int64_t id = 0;
    std::string quoi;
};

std::vector<Item> read_items(Wa& wa) {
    std::vector<Item> items;
    auto db = wa.db.lock();
    auto stmt = db->prepare("SELECT id, quoi FROM suivis");
    if (!stmt) return items;
    for (auto row = stmt->step(); row && *row; row = stmt->step()) {
        if (stmt->column_type(0) != sql::ColumnType::Integer || stmt->column_type(1) != sql::ColumnType::Text)
            continue;
        items.push_back({stmt->column_int(0), stmt->column_text(1)});
    }
    return items;
}

// The JSON list spanning the first "[" to the last "]" of a reply, if that
// span is one.
std::optional<json> extract_json_list(std::string_view text) {
    // Example: for "ok [1] and [2]" the span "[1] and [2]" does not parse, so the reply gives
    // nothing though each pair alone would.
    auto first = text.find('[');
    auto last = text.rfind(']');
    if (first == std::string_view::npos || last == std::string_view::npos || last < first) return std::nullopt;
    json value = json::parse(text.substr(first, last - first + 1), nullptr, false);
    if (!value.is_array()) return std::nullopt;
    return value;
}

// Runs one conditional update; an SQL error is ignored.
template <class... Values>
void update_if_unchanged(Wa& wa, std::string_view sql, const Values&... values) {
    auto db = wa.db.lock();
    auto stmt = db->prepare(sql);
    // A failing prepare or bind also leaves the row as it was.
    if (stmt && stmt->bind_all(values...)) (void)stmt->run();
}

void log_and_announce(App& app, std::string_view line) {
    web_log(kStoreLogTag, line);
    (void)emit_to_shell(app, "wa-updated");
}

// Plain-text day summaries (every summary before the first-person rewrite)
// into the structured form, newest day first. False when asked to stop.
bool reformat_summaries(App& app, Wa& wa, bool done, std::stop_token stop) {
    // Once done, only summaries whose trimmed text does not open with '{' are sent, so structured
    // ones are left alone; before that, every non-empty summary is sent, structured or not, so
    // each is rewritten in the first person too.
    auto sql = fmt::format("SELECT jour, resume FROM rapports WHERE resume <> '' AND {} ORDER BY jour DESC",
                           done ? "substr(trim(resume),1,1) <> '{'" : "1=1");
    for (const auto& [jour, resume] : read_text_pairs(wa, sql)) {
        if (stop.stop_requested()) return false;
        auto reply = run_claude(wa.dir, kSummaryReformatPrompt, resume);
        if (!reply) continue;
        auto summary = extract_json_object(*reply);
        if (!summary || !summary->is_object()) continue;
        auto sujets = summary->find("sujets");
        if (sujets == summary->end() || !sujets->is_array() || sujets->empty()) continue;
        update_if_unchanged(wa, "UPDATE rapports SET resume=?1 WHERE jour=?2 AND resume=?3", dump_json(*summary), jour,
                            resume);
        // Logged and announced after each day, whether or not the conditional update matched a
        // row.
        log_and_announce(app, fmt::format("résumé du {} remis en forme", jour));
    }
    return true;
}

// The texts of every follow-up item, 40 to a run.
bool rewrite_items(Wa& wa, std::stop_token stop) {
    auto items = read_items(wa);
    // What was sent for each id: an update applies only while it still holds.
    std::map<std::int64_t, std::string> sent;
    // The table is read once before any run, so every batch's ids are keyed here.
    for (const auto& item : items) sent[item.id] = item.quoi;

    for (std::size_t start = 0; start < items.size(); start += kItemsPerRun) {
        if (stop.stop_requested()) return false;
        json list = json::array();
        for (std::size_t i = start; i < std::min(items.size(), start + kItemsPerRun); ++i)
            list.push_back({{"id", items[i].id}, {"texte", items[i].quoi}});
        auto reply = run_claude(wa.dir, kFirstPersonPrompt, dump_json(list));
        if (!reply) continue;
        auto rewritten = extract_json_list(*reply);
        if (!rewritten) continue;

        // The lock is taken only after the tool run, for this batch's updates.
        auto db = wa.db.lock();
        auto stmt = db->prepare("UPDATE suivis SET quoi=?1 WHERE id=?2 AND quoi=?3");
        if (!stmt) continue;
        for (const auto& element : *rewritten) {
            if (!element.is_object() || !element.contains("id") || !element.contains("texte")) continue;
            auto id = json_i64(element["id"]);
            const json& texte = element["texte"];
            // A blank or non-text rewrite is skipped and the stored text kept.
            if (!id || !texte.is_string() || is_blank(texte.get_ref<const std::string&>())) continue;
            // An id read nowhere names an item made after the read: the
            // tool has no text of it to rewrite.
            auto was = sent.find(*id);
            if (was == sent.end()) continue;
            // One statement serves the whole batch; reset lets it run again with new bindings.
            stmt->reset();
            if (stmt->bind_all(texte.get_ref<const std::string&>(), *id, was->second)) (void)stmt->run();
        }
    }
    return true;
}

// The conversation summaries of every stored day, one run per day.
bool rewrite_conversation_summaries(Wa& wa, std::stop_token stop) {
    for (const auto& [jour, stored] : read_text_pairs(wa, "SELECT jour, conversations FROM rapports")) {
        if (stop.stop_requested()) return false;
        json day = json::parse(stored, nullptr, false);
        if (!day.is_array()) day = json::array();
        json list = json::array();
        for (std::size_t i = 0; i < day.size(); ++i) {
            const json& element = day[i];
            bool has = element.is_object() && element.contains("resume");
            // The id is the element's position; an element without "resume" is still sent, with a
            // null text, so positions line up.
            list.push_back({{"id", i}, {"texte", has ? element["resume"] : json(nullptr)}});
        }
        auto reply = run_claude(wa.dir, kFirstPersonPrompt, dump_json(list));
        if (!reply) continue;
        auto rewritten = extract_json_list(*reply);
        if (!rewritten) continue;
        for (const auto& element : *rewritten) {
            if (!element.is_object() || !element.contains("id") || !element.contains("texte")) continue;
            auto position = json_i64(element["id"]);
            // Ids outside the day's list, negative or fractional, are ignored.
            if (!position || *position < 0 || static_cast<std::size_t>(*position) >= day.size()) continue;
            if (!element["texte"].is_string()) continue;
            json& target = day[static_cast<std::size_t>(*position)];
            // Only "resume" is replaced; the element's other fields stay as stored.
            if (target.is_object()) target["resume"] = element["texte"];
        }
        // The whole day's list is written back only if its stored text is unchanged since the
        // read.
        update_if_unchanged(wa, "UPDATE rapports SET conversations=?1 WHERE jour=?2 AND conversations=?3",
                            dump_json(day), jour, stored);
    }
    return true;
}

}  // namespace

void first_person_maintenance(App& app, Wa& wa, std::stop_token stop) {
    bool done = first_person_done(wa);
    // When already done, reformatting is the whole job; a stop during it ends the job too.
    if (!reformat_summaries(app, wa, done, stop) || done) return;
    if (!rewrite_items(wa, stop) || !rewrite_conversation_summaries(wa, stop)) return;
    log_and_announce(app, "suivis et résumés existants réécrits à la 1re personne");
    // Set last, so a stop that interrupts either rewrite leaves it unset and the next start
    // repeats the rewrite.
    meta_set(wa, "premiere_personne", "1");
}

void start_summary_maintenance(App& app, std::shared_ptr<Wa> wa) {
    // The thread keeps the store alive through its shared pointer.
    app.spawn([&app, wa = std::move(wa)](std::stop_token stop) { first_person_maintenance(app, *wa, stop); });
}

}  // namespace quilmera
