#include "wa/markdown_export.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "common/atomic_file.hpp"
#include "common/web_log.hpp"
#include "wa/copy_folder.hpp"
#include "wa/copy_format.hpp"
#include "wa/copy_record.hpp"
#include "wa/first_name.hpp"
#include "wa/store_log.hpp"
#include "wa/text.hpp"

namespace quilmera {

namespace {

namespace fs = std::filesystem;

// Copies are put in place and recorded in groups of this many.
constexpr std::size_t kRecordGroup = 100;
// A copy goes to its file in pieces of about this many bytes.
constexpr std::size_t kPieceBytes = 256 * 1024;
// The page cache of the copies' connection: they read each page once, in order.
constexpr std::string_view kReaderCache = "PRAGMA cache_size=-1024";

// What a tick's copies share. The copies read the store through a
// connection of their own, read-only: the store's connection (the main
// thread's) never waits behind them and keeps its page cache for the
// dashboard, and each chat is read in one transaction, so the messages, their
// count and the chat's change count are of one moment.
struct CopyContext {
    sql::Db reader;
    fs::path folder;
    std::string first_name;
    std::string format;
    // The chat that holds each file name: the records, then the choices of
    // this tick; read when a chat first needs a name it does not hold.
    std::optional<std::map<std::string, std::string>> holders;
};

Result<CopyContext> copy_context(const Wa& wa) {
    auto reader = TRY(sql::Db::open(wa.dir / "suivi.db", sql::OpenMode::ReadOnly));
    (void)reader.exec(kReaderCache);
    std::string format = copy_format(message_span(reader));
    return CopyContext{std::move(reader), wa.dir / "texte", user_first_name(), std::move(format), std::nullopt};
}

// The chat as its copy shows it.
struct ChatHead {
    std::optional<std::string> nom;  // `chats.nom`; none when NULL or there is no row
    bool group = false;
    CopyState copy;

    // An empty name counts as no name, like a missing one.
    std::string name(const std::string& chat_id) const { return nom && !nom->empty() ? *nom : chat_id; }
};

ChatHead read_head(sql::Db& db, const std::string& chat_id) {
    ChatHead head;
    if (auto stmt = db.cached("SELECT nom, groupe FROM chats WHERE id=?1"); stmt && (*stmt)->bind(1, chat_id)) {
        if (auto row = (*stmt)->step(); row && *row) {
            if ((*stmt)->column_type(0) == sql::ColumnType::Text) head.nom = (*stmt)->column_text(0);
            head.group = (*stmt)->column_type(1) == sql::ColumnType::Integer && (*stmt)->column_int(1) != 0;
        }
    }
    head.copy = read_copy_state(db, chat_id);
    return head;
}

std::int64_t count_messages(sql::Db& db, const std::string& chat_id) {
    return sql::query_int(db, "SELECT count(*) FROM messages WHERE chat_id=?1", chat_id).value_or(0);
}

// A copy written whole to its temporary file, not in place yet.
struct Draft {
    AtomicFileWriter file;
    std::int64_t rows = 0;
    bool own_lines = false;
};

// Writes the copy with `count` on its third line, reading and writing one
// message at a time.
Result<Draft> draft_copy(sql::Db& db, const std::string& chat_id, const ChatHead& head, std::int64_t count,
                         const fs::path& file, const std::string& first_name) {
    Draft draft{TRY(AtomicFileWriter::create(file, 0644))};
    CopyText text(first_name);
    std::string piece;
    text.header(piece, head.name(chat_id), head.group, chat_id, count);
    auto stmt = TRY(db.prepare(fmt::format("SELECT {} FROM messages m LEFT JOIN chats c ON c.id=m.chat_id "
                                           "WHERE m.chat_id=?1 ORDER BY m.ts, m.n",
                                           kMsgRowColumns)));
    TRY_VOID(stmt.bind(1, chat_id));
    for (;;) {
        // An error of the query ends the messages there; the count tells.
        auto more = stmt.step();
        if (!more || !*more) break;
        // A row whose columns do not read as a message is left out.
        auto row = read_msg_row(stmt);
        if (!row) continue;
        text.message(piece, *row);
        ++draft.rows;
        if (piece.size() >= kPieceBytes) {
            TRY_VOID(draft.file.write(piece));
            piece.clear();
        }
    }
    TRY_VOID(draft.file.write(piece));
    draft.own_lines = text.has_own_lines();
    return draft;
}

// The file the chat's copy goes to: the first of its names that no other
// chat holds. A name once held stays with its chat while the chat keeps it.
std::string choose_file(CopyContext& context, const std::string& chat_id, const std::string& name,
                        const std::optional<CopyRecord>& record) {
    // No other record holds the name this chat's record holds.
    if (record && record->file == copy_file_name(name, chat_id)) return record->file;
    auto names = copy_file_names(name, chat_id);
    if (!context.holders) context.holders = recorded_files(context.reader);
    auto& holders = *context.holders;
    std::string chosen = names.back();
    for (const auto& candidate : names) {
        auto holder = holders.find(candidate);
        if (holder == holders.end() || holder->second == chat_id) {
            chosen = candidate;
            break;
        }
    }
    // The chats that come later in this tick see the choice.
    std::erase_if(holders, [&](const auto& entry) { return entry.second == chat_id; });
    holders[chosen] = chat_id;
    return chosen;
}

bool copy_is_current(const CopySource& made, const ChatHead& head, const std::string& file,
                     const CopyContext& context) {
    return made.version == head.copy.version && made.name == head.nom && made.group == head.group &&
           (!made.first_name || *made.first_name == context.first_name) && made.format == context.format &&
           copy_file_intact(context.folder, file, made);
}

// A copy to write: the chat, its file, and the file its record holds.
struct Plan {
    std::string chat_id;
    std::string file;
    std::optional<CopyRecord> record;
};

// Whether the chat's copy must be written (always when `always`), and where.
Result<std::optional<Plan>> plan_copy(CopyContext& context, const std::string& chat_id, bool always) {
    auto snapshot = TRY(sql::Transaction::begin(context.reader));
    ChatHead head = read_head(context.reader, chat_id);
    auto& record = head.copy.record;
    std::string file = choose_file(context, chat_id, head.name(chat_id), record);
    if (!always && record && record->file == file && record->source &&
        copy_is_current(*record->source, head, file, context))
        return std::optional<Plan>();
    return std::optional<Plan>(Plan{chat_id, std::move(file), std::move(record)});
}

// Writes the chat's copy and puts it in place, then removes its copies
// under former names; answers the record of the copy. The chat is read
// again: the record describes what the copy shows.
Result<CopyRecord> write_copy(CopyContext& context, const Plan& plan) {
    const std::string& chat_id = plan.chat_id;
    auto snapshot = TRY(sql::Transaction::begin(context.reader));
    ChatHead head = read_head(context.reader, chat_id);
    fs::path file = context.folder / plan.file;
    std::int64_t count = count_messages(context.reader, chat_id);
    auto draft = TRY(draft_copy(context.reader, chat_id, head, count, file, context.first_name));
    if (draft.rows != count) {
        // Rows that do not read as messages are left out, and the third line
        // counts the messages written: once more, with that count.
        count = draft.rows;
        draft = TRY(draft_copy(context.reader, chat_id, head, count, file, context.first_name));
        if (draft.rows != count) return Err{"la lecture des messages a échoué"};
    }
    FileStamp stamp = TRY(draft.file.commit());
    remove_former_copies(context.folder, chat_id, plan.file,
                         plan.record ? std::optional<std::string>(plan.record->file) : std::nullopt);
    return CopyRecord{plan.file,
                      CopySource{head.copy.version, head.nom, head.group,
                                 draft.own_lines ? std::optional<std::string>(context.first_name) : std::nullopt,
                                 context.format, stamp}};
}

// The chats whose copy failed in this round. A chat whose failure was
// logged in an earlier round, and that has failed ever since, is not
// logged again: a full disk refuses every try.
struct Failures {
    const std::set<std::string>& logged;
    std::set<std::string> chats;

    void add(const std::string& chat_id, const std::string& error) {
        if (chats.insert(chat_id).second && !logged.contains(chat_id))
            web_log(kStoreLogTag, fmt::format("export Markdown de {} impossible : {}", chat_id, error));
    }
    // A failure of several chats at once: one line, unless each was logged before.
    void add_all(const std::vector<std::string>& chat_ids, const std::string& error) {
        bool news = false;
        for (const auto& chat_id : chat_ids)
            if (chats.insert(chat_id).second && !logged.contains(chat_id)) news = true;
        if (news) web_log(kStoreLogTag, fmt::format("export Markdown impossible : {}", error));
    }
};

// Puts a group of copies in place: first their records are withdrawn, so
// that none vouches for a file while it changes; then each copy is written
// and put in place; then the records are kept again. A copy that cannot be
// written is a failure of its chat; when the records cannot be withdrawn,
// no copy of the group is written.
void write_group(Wa& wa, CopyContext& context, const std::vector<Plan>& plans, Failures& failures) {
    std::vector<std::pair<std::string, std::string>> vouched;
    for (const auto& plan : plans)
        if (plan.record && plan.record->source) vouched.emplace_back(plan.chat_id, plan.record->file);
    if (!vouched.empty()) {
        if (auto withdrawn = unrecord_copies(*wa.db.lock(), vouched); !withdrawn) {
            std::vector<std::string> chat_ids;
            for (const auto& plan : plans) chat_ids.push_back(plan.chat_id);
            failures.add_all(chat_ids, withdrawn.error());
            return;
        }
    }
    std::vector<std::pair<std::string, CopyRecord>> made;
    for (const auto& plan : plans) {
        auto written = write_copy(context, plan);
        if (written) made.emplace_back(plan.chat_id, std::move(written).value());
        else failures.add(plan.chat_id, written.error());
    }
    record_copies(*wa.db.lock(), made);
}

// Writes the copies of these chats that have changed (every one when
// `always`), in the order of their ids; those that fail are tried again
// after a pause. The caller holds `Wa.copies_lock`.
void export_chats(Wa& wa, const std::set<std::string>& chats, bool always, std::int64_t now) {
    const std::set<std::string> logged = wa.copy_retry.failing();
    Failures failures{logged, {}};
    if (auto context = copy_context(wa); !context) {
        failures.add_all(std::vector<std::string>(chats.begin(), chats.end()), context.error());
    } else {
        std::vector<Plan> plans;
        for (const auto& chat_id : chats) {
            if (auto plan = plan_copy(*context, chat_id, always); !plan) failures.add(chat_id, plan.error());
            else if (*plan) plans.push_back(std::move(**plan));
            if (plans.size() >= kRecordGroup) {
                write_group(wa, *context, plans, failures);
                plans.clear();
            }
        }
        if (!plans.empty()) write_group(wa, *context, plans, failures);
    }
    wa.copy_retry.after(chats, failures.chats, now);
}

}  // namespace

void CopyText::header(std::string& out, std::string_view name, bool group, std::string_view chat_id,
                      std::int64_t count) const {
    fmt::format_to(std::back_inserter(out), "# {}\n\n{} WhatsApp · {} · {} message(s)\n", name,
                   group ? "Groupe" : "Conversation", chat_id, count);
}

void CopyText::message(std::string& out, const MsgRow& row) {
    auto local = zone_.time_of(row.ts);
    std::string day = local ? date::format("%Y-%m-%d", local->day) : std::string();
    if (!started_ || day != previous_day_) {
        fmt::format_to(std::back_inserter(out), "\n## {}\n\n", local ? french_long_date(local->day) : std::string());
        previous_day_ = day;
        started_ = true;
    }
    std::string line = render_message_line(row, zone_);
    // Only the user's own lines: a contact called "Moi", or a text that
    // quotes "] Moi : ", is left as it was.
    if (row.moi) {
        own_lines_ = true;
        static constexpr std::string_view kMe = "] Moi : ";
        if (auto at = line.find(kMe); !first_name_.empty() && at != std::string::npos)
            line.replace(at, kMe.size(), fmt::format("] {} : ", first_name_));
    }
    out += line;
    out += '\n';
}

std::string chat_markdown(const std::string& name, bool group, const std::string& chat_id,
                          const std::vector<MsgRow>& rows, const std::string& first_name) {
    CopyText copy(first_name);
    std::string text;
    copy.header(text, name, group, chat_id, static_cast<std::int64_t>(rows.size()));
    for (const auto& row : rows) copy.message(text, row);
    return text;
}

void export_chat(Wa& wa, const std::string& chat_id) {
    std::lock_guard writing(wa.copies_lock);
    export_chats(wa, {chat_id}, /*always=*/true, now_unix());
}

void export_touched_chats(Wa& wa, std::int64_t now) {
    // Taken before the set: a tick that waits here takes what was touched
    // while the other one wrote.
    std::lock_guard writing(wa.copies_lock);
    std::set<std::string> chats;
    wa.touched_chats.lock()->swap(chats);
    chats.merge(wa.copy_retry.take_due(now));
    if (!chats.empty()) export_chats(wa, chats, /*always=*/false, now);
}

}  // namespace quilmera
