/*
 * Runs the day analysis over pending messages. analysis_pass counts what is pending, resets the
 * shared progress, and then calls analyze_day up to kBatchesPerPass times. Each call holds the
 * database lock only while reading one local day's batch (read_batch) and again while writing the
 * result; the tool runs in between with no lock held. Progress lives in wa.progress under its own
 * lock and is sent to the shell as a copy. The pass always ends by recording the analysis time,
 * clearing wa.running and sending "wa-updated".
 */
#include "assistant/analysis_pass.hpp"

#include <exception>
#include <set>

#include <fmt/format.h>

#include "assistant/analysis_batch.hpp"
#include "assistant/analysis_prompt.hpp"
#include "assistant/analysis_reply.hpp"
#include "assistant/claude_tool.hpp"
#include "assistant/json_fields.hpp"
#include "common/web_log.hpp"
#include "main/app.hpp"
#include "main/events.hpp"
#include "wa/clock.hpp"
#include "wa/store_access.hpp"
#include "wa/store_log.hpp"
#include "wa/text.hpp"
#include "wa/wa.hpp"

namespace quilmera {

namespace {

// Longest part of a tool reply kept in the invalid-JSON error message.
constexpr std::size_t kReplyErrorChars = 200;

// The condition holds the current time, so these texts are prepared each
// time rather than kept in the connection's statement cache.
std::optional<std::int64_t> count_pending(sql::Db& db, std::int64_t now) {
    auto stmt = db.prepare(fmt::format("SELECT count(*) FROM messages m WHERE {}", pending_condition(now)));
    if (!stmt) return std::nullopt;
    auto row = stmt->step();
    // A failed step, no row, or a non-integer value gives none, which the caller treats as nothing
    // pending.
    if (!row || !*row || stmt->column_type(0) != sql::ColumnType::Integer) return std::nullopt;
    return stmt->column_int(0);
}

// The earliest pending time; none when nothing is pending.
Result<std::optional<std::int64_t>> earliest_pending(sql::Db& db, const std::string& condition) {
    auto stmt = TRY(db.prepare(fmt::format("SELECT min(m.ts) FROM messages m WHERE {}", condition)));
    bool has_row = TRY(stmt.step());
    // min() over no rows returns NULL, which is read as nothing pending.
    if (!has_row || stmt.column_type(0) == sql::ColumnType::Null) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(stmt.column_int(0));
}

// The last messages of a conversation before `ts` (within 7 days), oldest first.
std::vector<MsgRow> context_before(sql::Db& db, const std::string& chat_id, std::int64_t ts) {
    std::vector<MsgRow> rows;
    auto stmt = db.prepare(fmt::format(
        "SELECT {} FROM messages m LEFT JOIN chats c ON c.id=m.chat_id WHERE m.chat_id=?1 AND m.ts<?2 "
        "AND m.ts>?3 ORDER BY m.ts DESC LIMIT {}",
        kMsgRowColumns, kContextMessages));
    // The window excludes both ends, ts - kContextSeconds and ts itself; a failed prepare or bind
    // gives no context.
    if (!stmt || !stmt->bind_all(chat_id, ts, ts - kContextSeconds)) return rows;
    for (;;) {
        auto more = stmt->step();
        if (!more) return {};  // a failing query gives no context
        if (!*more) break;
        // A row that read_msg_row cannot read is skipped.
        if (auto row = read_msg_row(*stmt)) rows.push_back(std::move(*row));
    }
    return {rows.rbegin(), rows.rend()};
}

void read_day_row(sql::Db& db, AnalysisBatch& batch) {
    // The coalesce calls make a day row with NULL columns read as an empty summary and an empty
    // list.
    auto stmt = db.prepare("SELECT coalesce(resume,''), coalesce(conversations,'[]') FROM rapports WHERE jour=?1");
    if (!stmt || !stmt->bind(1, batch.day)) return;
    auto row = stmt->step();
    if (!row || !*row) return;
    batch.old_summary = stmt->column_text(0);
    // Parsing does not throw; text that is not an array leaves the default empty list.
    auto list = json::parse(stmt->column_text(1), nullptr, false);
    if (list.is_array()) batch.old_conversations = std::move(list);
}

std::vector<OpenSuiviRow> read_open_items(sql::Db& db) {
    std::vector<OpenSuiviRow> items;
    auto stmt = db.prepare(
        "SELECT id, type, coalesce(contact,''), coalesce(quoi,''), coalesce(echeance,''), coalesce(chat_id,'') "
        "FROM suivis WHERE fait=0 ORDER BY id");
    if (!stmt) return items;
    for (;;) {
        auto more = stmt->step();
        if (!more) return {};  // a failing query gives no items
        if (!*more) break;
        items.push_back({stmt->column_int(0), stmt->column_text(1), stmt->column_text(2), stmt->column_text(3),
                         stmt->column_text(4), stmt->column_text(5)});
    }
    return items;
}

// Reads everything the batch needs under the database lock; none when
// nothing is pending.
Result<std::optional<AnalysisBatch>> read_batch(Wa& wa, std::int64_t now) {
    // One condition, built from a single now, is used for both the earliest time and the rows, so
    // the two agree.
    std::string condition = pending_condition(now);
    // The guard lasts until return, so every read sees the same store state.
    auto db = wa.db.lock();
    auto earliest = TRY(earliest_pending(*db, condition));
    if (!earliest) return std::optional<AnalysisBatch>();

    AnalysisBatch batch;
    // A batch covers only the local day of the oldest pending message; if messages are pending on
    // two days, the older day is done first.
    batch.day = day_of_ts(*earliest);
    if (auto local = local_time_of(*earliest)) batch.date_text = french_long_date(local->day);
    // LIMIT kBatchMessages caps the batch; the day's remaining messages stay pending for later
    // batches.
    batch.rows = load_msg_rows(*db,
                               fmt::format("SELECT {} FROM messages m LEFT JOIN chats c ON c.id=m.chat_id\n"
                                           "                 WHERE {} AND date(m.ts,'unixepoch','localtime')=?1 "
                                           "ORDER BY m.ts LIMIT {}",
                                           kMsgRowColumns, condition, kBatchMessages),
                               batch.day);
    std::set<std::string> seen;
    for (const auto& row : batch.rows)
        if (seen.insert(row.chat_id).second) batch.context[row.chat_id] = context_before(*db, row.chat_id, row.ts);
    read_day_row(*db, batch);
    batch.open_items = read_open_items(*db);
    // If a pending time exists but no row loads, the result is no batch.
    if (batch.rows.empty()) return std::optional<AnalysisBatch>();
    return std::optional<AnalysisBatch>(std::move(batch));
}

}  // namespace

// A message is pending when its analyse flag is 0 and it is not a voice note, or its transcription
// has finished or failed, or it is older than kVoiceNoteWait seconds; a voice note therefore waits
// at most that long for its transcription.
std::string pending_condition(std::int64_t now) {
    return fmt::format(
        "m.analyse=0 AND (m.type NOT IN ('ptt','audio') OR m.audio_etat IN ('fait','echec') OR m.ts < {})",
        now - kVoiceNoteWait);
}

// Returns true when a batch was written, false when nothing was pending, and an error when
// reading, the tool, parsing or writing fails.
Result<bool> analyze_day(App& app, Wa& wa) {
    std::int64_t now = now_unix();
    auto batch = TRY(read_batch(wa, now));
    if (!batch) return false;

    set_status_text(wa, app, fmt::format("Haiku lit {} message(s) du {}…", batch->rows.size(), batch->date_text));
    // The tool may take minutes: no lock is held while it runs.
    auto reply = TRY(run_claude(wa.dir, ANALYSIS_PROMPT, build_analysis_input(*batch, now_french())));
    auto object = extract_json_object(reply);
    if (!object) return Err{fmt::format("JSON invalide : {}", truncate_chars(reply, kReplyErrorChars))};

    // The lock is taken again only for the write, using the same now that selected the rows.
    TRY_VOID(write_analysis(*wa.db.lock(), *batch, *object, now));
    bump_analysis_progress(wa, app, static_cast<std::int64_t>(batch->rows.size()));
    set_status_text(wa, app, "");
    web_log(kStoreLogTag, fmt::format("analyse : {} message(s) du {} intégrés", batch->rows.size(), batch->day));
    return true;
}

// Keeps analyse_total at least equal to analyse_fait; for example, with total 40, done 35 and n
// 10, done becomes 45 and total is raised to 45.
void bump_analysis_progress(Wa& wa, App& app, std::int64_t n) {
    auto read_count = [](const json& progress, const char* key) { return i64_member(progress, key).value_or(0); };
    json copy;
    {
        auto progress = wa.progress.lock();
        std::int64_t done = read_count(*progress, "analyse_fait") + n;
        (*progress)["analyse_fait"] = done;
        if (read_count(*progress, "analyse_total") < done) (*progress)["analyse_total"] = done;
        copy = *progress;
    }
    (void)emit_json_to_shell(app, "wa-progress", copy);
}

void analysis_pass(App& app, Wa& wa) {
    std::int64_t pending = 0;
    // A failed count is treated as nothing pending.
    if (auto count = count_pending(*wa.db.lock(), now_unix())) pending = *count;
    if (pending == 0) {
        wa.pending = false;
        set_status_text(wa, app, "");
        wa.running = false;
        (void)emit_to_shell(app, "wa-updated");
        return;
    }

    json copy;
    {
        // Progress restarts at 0 of the pending count before the first batch.
        auto progress = wa.progress.lock();
        (*progress)["analyse_fait"] = 0;
        (*progress)["analyse_total"] = pending;
        copy = *progress;
    }
    (void)emit_json_to_shell(app, "wa-progress", copy);

    for (int i = 0; i < kBatchesPerPass; ++i) {
        // wa.pending is cleared before each batch and set again when a batch fails.
        wa.pending = false;
        Result<bool> batch = Err{""};
        try {
            batch = analyze_day(app, wa);
        } catch (const std::exception& e) {
            // A fault here must not end the thread with the guard still set.
            batch = Err{fmt::format("erreur interne : {}", e.what())};
        }
        if (!batch) {
            web_log(kStoreLogTag, fmt::format("analyse : {}", batch.error()));
            set_status_text(wa, app, fmt::format("Analyse échouée : {}", batch.error()));
            wa.pending = true;
            break;
        }
        // false means nothing is left to analyse, so the loop stops before kBatchesPerPass.
        if (!*batch) break;
    }

    // The analysis time is recorded even when a batch failed or the loop stopped early.
    std::int64_t end = now_unix();
    wa.last_analysis = end;
    meta_set(wa, "derniere_analyse", std::to_string(end));
    wa.running = false;
    (void)emit_to_shell(app, "wa-updated");
}

}  // namespace quilmera
