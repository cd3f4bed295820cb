#include "wa/markdown_export.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <glib.h>

#include "common/atomic_file.hpp"
#include "common/glib_ptr.hpp"
#include "common/web_log.hpp"
#include "wa/copy_record.hpp"
#include "wa/first_name.hpp"
#include "wa/store_log.hpp"
#include "wa/text.hpp"

namespace quilmera {

namespace {

namespace fs = std::filesystem;

// Records of copies written are kept in groups of this many.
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
};

Result<CopyContext> copy_context(const Wa& wa) {
    auto reader = TRY(sql::Db::open(wa.dir / "suivi.db", sql::OpenMode::ReadOnly));
    (void)reader.exec(kReaderCache);
    return CopyContext{std::move(reader), wa.dir / "texte", user_first_name(), copy_format()};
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

// Path separators and NUL bytes could make the name more than one folder
// entry; the chat id's tail is the only part that may hold them.
std::string keep_in_folder(std::string name) {
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\0', '_');
    return name;
}

// "(tail).md": what every name ever given to the chat's copy ends with.
std::string copy_suffix(const std::string& chat_id) {
    std::string unnamed = export_file_name("", chat_id);  // "Conversation (tail).md"
    return keep_in_folder(unnamed.substr(unnamed.find('(')));
}

std::string third_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    for (int i = 0; i < 3; ++i)
        if (!std::getline(in, line)) return {};
    return line;
}

// Copies of this chat left under a former name: same tail, and a third line
// naming exactly this chat id (a file of another chat whose id merely shares
// the tail, or contains this id, stays).
void remove_former_copies(const fs::path& folder, const std::string& chat_id, const std::string& current) {
    std::string suffix = copy_suffix(chat_id);
    std::string id_field = fmt::format(" WhatsApp · {} · ", chat_id);
    std::error_code ec;
    std::vector<fs::path> former;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name == current || !name.ends_with(suffix)) continue;
        if (third_line(it->path()).find(id_field) != std::string::npos) former.push_back(it->path());
    }
    for (const auto& file : former) fs::remove(file, ec);
}

bool copy_is_current(const CopySource& made, const ChatHead& head, const std::string& file,
                     const CopyContext& context) {
    return made.version == head.copy.version && made.name == head.nom && made.group == head.group &&
           (!made.first_name || *made.first_name == context.first_name) && made.format == context.format &&
           made.file == file && copy_file_intact(context.folder, made);
}

// Writes the chat's copy in place when `always` or when it has changed,
// then removes its copies under former names; answers what the copy was
// made from, none when nothing was written.
Result<std::optional<CopySource>> write_copy(CopyContext& context, const std::string& chat_id, bool always) {
    auto snapshot = TRY(sql::Transaction::begin(context.reader));
    ChatHead head = read_head(context.reader, chat_id);
    std::string file = export_file_name_in_folder(head.name(chat_id), chat_id);
    if (!always && head.copy.made && copy_is_current(*head.copy.made, head, file, context))
        return std::optional<CopySource>();

    std::int64_t count = count_messages(context.reader, chat_id);
    auto draft = TRY(draft_copy(context.reader, chat_id, head, count, context.folder / file, context.first_name));
    if (draft.rows != count) {
        // Rows that do not read as messages are left out, and the third line
        // counts the messages written: once more, with that count.
        count = draft.rows;
        draft = TRY(draft_copy(context.reader, chat_id, head, count, context.folder / file, context.first_name));
        if (draft.rows != count) return Err{"la lecture des messages a échoué"};
    }
    std::uintmax_t size = draft.file.size();
    TRY_VOID(draft.file.commit());
    remove_former_copies(context.folder, chat_id, file);
    return std::optional<CopySource>(CopySource{
        head.copy.version, head.nom, head.group,
        draft.own_lines ? std::optional<std::string>(context.first_name) : std::nullopt, context.format, file, size});
}

// The same, with a failure logged: it is not tried again before the chat
// changes or the next start.
std::optional<CopySource> copy_chat(CopyContext& context, const std::string& chat_id, bool always) {
    auto written = write_copy(context, chat_id, always);
    if (!written) {
        web_log(kStoreLogTag, fmt::format("export Markdown de {} impossible : {}", chat_id, written.error()));
        return std::nullopt;
    }
    return std::move(written).value();
}

// The connection of the copies, or the reason for none, logged.
std::optional<CopyContext> open_copies(const Wa& wa) {
    auto context = copy_context(wa);
    if (!context) {
        web_log(kStoreLogTag, fmt::format("export Markdown impossible : {}", context.error()));
        return std::nullopt;
    }
    return std::move(context).value();
}

std::string sha256_prefix(const std::string& text) {
    GCharPtr hex(g_compute_checksum_for_string(G_CHECKSUM_SHA256, text.data(), static_cast<gssize>(text.size())));
    return std::string(hex.get()).substr(0, 16);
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

std::string copy_format() {
    // Every kind of line, in winter and in summer time.
    auto row = [](std::int64_t ts, bool moi, std::string de, std::string type, std::string texte, std::int64_t duree,
                  std::string cite, std::optional<std::string> transcription) {
        MsgRow r;
        r.chat_id = "x@c.us";
        r.nom = "Nom";
        r.ts = ts;
        r.moi = moi;
        r.de = std::move(de);
        r.type = std::move(type);
        r.texte = std::move(texte);
        r.duree = duree;
        r.cite = std::move(cite);
        r.transcription = std::move(transcription);
        return r;
    };
    std::vector<MsgRow> sample = {
        row(1704103200, true, "", "chat", "Bonjour ] Moi : là", 0, "", std::nullopt),
        row(1704189600, false, "Léa", "chat", std::string(1600, 'a'), 0, std::string(200, 'c'), std::nullopt),
        row(1704193200, false, "", "chat", "Sans nom", 0, "", std::nullopt),
        row(1719828000, false, "Noé", "ptt", "", 12, "", "transcrit"),
        row(1719831600, false, "Noé", "audio", "texte", 7, "", std::nullopt),
    };
    return sha256_prefix(chat_markdown("Nom", true, "x@c.us", sample, "Prénom") + LocalZone().identifier());
}

std::string export_file_name_in_folder(const std::string& name, const std::string& chat_id) {
    return keep_in_folder(export_file_name(name, chat_id));
}

void export_chat(Wa& wa, const std::string& chat_id) {
    auto context = open_copies(wa);
    if (!context) return;
    if (auto made = copy_chat(*context, chat_id, /*always=*/true))
        record_copies(*wa.db.lock(), {{chat_id, std::move(*made)}});
}

void export_touched_chats(Wa& wa) {
    std::set<std::string> chats;
    wa.touched_chats.lock()->swap(chats);
    if (chats.empty()) return;
    auto context = open_copies(wa);
    if (!context) return;
    std::vector<std::pair<std::string, CopySource>> made;
    for (const auto& chat_id : chats) {
        if (auto source = copy_chat(*context, chat_id, /*always=*/false)) made.emplace_back(chat_id, std::move(*source));
        if (made.size() >= kRecordGroup) {
            record_copies(*wa.db.lock(), made);
            made.clear();
        }
    }
    record_copies(*wa.db.lock(), made);
}

}  // namespace quilmera
