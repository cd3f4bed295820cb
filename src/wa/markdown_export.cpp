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

// The messages of a chat are read a slice at a time, each under its own hold
// of the database lock, so that the main thread's reads (the dashboard)
// never wait long behind the copy of a long conversation; each slice is
// written out before the next is read.
constexpr int kSlice = 2000;
// Records of copies written are kept in groups of this many.
constexpr std::size_t kRecordGroup = 100;

// What a tick's copies share.
struct CopyContext {
    fs::path folder;
    std::string first_name;
    std::string format;
};

CopyContext copy_context(const Wa& wa) { return {wa.dir / "texte", user_first_name(), copy_format()}; }

// The chat as its copy shows it, read before its messages.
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
        auto row = (*stmt)->step();
        if (row && *row && (*stmt)->column_type(1) == sql::ColumnType::Integer) {
            if ((*stmt)->column_type(0) == sql::ColumnType::Text) head.nom = (*stmt)->column_text(0);
            head.group = (*stmt)->column_int(1) != 0;
        }
    }
    head.copy = read_copy_state(db, chat_id);
    return head;
}

// The messages a copy shows: those stored when it starts. Messages are
// never deleted, so their number up to the last row number stays the same
// while the copy is read, whatever is stored meanwhile.
struct Extent {
    std::int64_t count = 0;
    std::int64_t last_n = 0;
};

Extent read_extent(sql::Db& db, const std::string& chat_id) {
    Extent extent;
    auto stmt = db.cached("SELECT count(*), coalesce(max(n), 0) FROM messages WHERE chat_id=?1");
    if (!stmt || !(*stmt)->bind(1, chat_id)) return extent;
    if (auto row = (*stmt)->step(); row && *row) extent = {(*stmt)->column_int(0), (*stmt)->column_int(1)};
    return extent;
}

// A message's place in the chat's time order.
struct Place {
    std::int64_t ts = 0;
    std::int64_t n = 0;
};

std::string after_clause(const std::optional<Place>& after) {
    return after ? fmt::format(" AND (m.ts, m.n) > ({}, {})", after->ts, after->n) : std::string();
}

// The last message of the slice that follows `after`; none when the rest of
// the chat fits in one slice.
std::optional<Place> slice_end(sql::Db& db, const std::string& chat_id, const Extent& extent,
                               const std::optional<Place>& after) {
    auto stmt = db.prepare(fmt::format("SELECT m.ts, m.n FROM messages m WHERE m.chat_id=?1 AND m.n <= {}{} "
                                       "ORDER BY m.ts, m.n LIMIT 1 OFFSET {}",
                                       extent.last_n, after_clause(after), kSlice - 1));
    if (!stmt || !stmt->bind(1, chat_id)) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row || stmt->column_type(0) != sql::ColumnType::Integer) return std::nullopt;
    return Place{stmt->column_int(0), stmt->column_int(1)};
}

// The next slice of messages, and where the one after it starts (none when
// this one is the last).
std::pair<std::vector<MsgRow>, std::optional<Place>> read_slice(Wa& wa, const std::string& chat_id,
                                                                const Extent& extent,
                                                                const std::optional<Place>& after) {
    auto db = wa.db.lock();
    auto end = slice_end(*db, chat_id, extent, after);
    std::string until = end ? fmt::format(" AND (m.ts, m.n) <= ({}, {})", end->ts, end->n) : std::string();
    auto rows = load_msg_rows(*db,
                              fmt::format("SELECT {} FROM messages m LEFT JOIN chats c ON c.id=m.chat_id "
                                          "WHERE m.chat_id=?1 AND m.n <= {}{}{} ORDER BY m.ts, m.n",
                                          kMsgRowColumns, extent.last_n, after_clause(after), until),
                              chat_id);
    return {std::move(rows), end};
}

// A copy written whole to its temporary file, not in place yet.
struct Draft {
    AtomicFileWriter file;
    std::int64_t rows = 0;
    bool own_lines = false;
};

// Writes the copy with `count` on its third line, slice by slice.
Result<Draft> draft_copy(Wa& wa, const std::string& chat_id, const ChatHead& head, const Extent& extent,
                         std::int64_t count, const fs::path& file, const std::string& first_name) {
    Draft draft{TRY(AtomicFileWriter::create(file, 0644))};
    CopyText text(first_name);
    std::string piece;
    text.header(piece, head.name(chat_id), head.group, chat_id, count);
    std::optional<Place> after;
    for (bool more = true; more;) {
        auto [rows, end] = read_slice(wa, chat_id, extent, after);
        for (const auto& row : rows) text.message(piece, row);
        draft.rows += static_cast<std::int64_t>(rows.size());
        TRY_VOID(draft.file.write(piece));
        piece.clear();
        more = end.has_value();
        after = end;
    }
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

// Writes the chat's copy in place, then removes its copies under former
// names; answers what the copy was made from.
Result<CopySource> write_copy(Wa& wa, const std::string& chat_id, const ChatHead& head, const std::string& file,
                              const CopyContext& context) {
    Extent extent = read_extent(*wa.db.lock(), chat_id);
    auto draft = TRY(draft_copy(wa, chat_id, head, extent, extent.count, context.folder / file, context.first_name));
    if (draft.rows != extent.count) {
        // Rows that do not read as messages are left out, and the third line
        // counts the messages written: once more, with that count.
        std::int64_t count = draft.rows;
        draft = TRY(draft_copy(wa, chat_id, head, extent, count, context.folder / file, context.first_name));
        if (draft.rows != count) return Err{"la lecture des messages a échoué"};
    }
    std::uintmax_t size = draft.file.size();
    TRY_VOID(draft.file.commit());
    remove_former_copies(context.folder, chat_id, file);
    return CopySource{head.copy.version, head.nom, head.group,
                      draft.own_lines ? std::optional<std::string>(context.first_name) : std::nullopt,
                      context.format, file, size};
}

bool copy_is_current(const CopySource& made, const ChatHead& head, const std::string& file,
                     const CopyContext& context) {
    return made.version == head.copy.version && made.name == head.nom && made.group == head.group &&
           (!made.first_name || *made.first_name == context.first_name) && made.format == context.format &&
           made.file == file && copy_file_intact(context.folder, made);
}

// The copy of one chat when `always` or when it has changed; what it was
// made from when it was written.
std::optional<CopySource> copy_chat(Wa& wa, const std::string& chat_id, const CopyContext& context, bool always) {
    ChatHead head = read_head(*wa.db.lock(), chat_id);
    std::string file = export_file_name_in_folder(head.name(chat_id), chat_id);
    if (!always && head.copy.made && copy_is_current(*head.copy.made, head, file, context)) return std::nullopt;
    auto written = write_copy(wa, chat_id, head, file, context);
    if (!written) {
        // Not tried again before the chat changes or the next start: say so.
        web_log(kStoreLogTag, fmt::format("export Markdown de {} impossible : {}", chat_id, written.error()));
        return std::nullopt;
    }
    return std::move(written).value();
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
    if (auto made = copy_chat(wa, chat_id, copy_context(wa), /*always=*/true))
        record_copies(*wa.db.lock(), {{chat_id, std::move(*made)}});
}

void export_touched_chats(Wa& wa) {
    std::set<std::string> chats;
    wa.touched_chats.lock()->swap(chats);
    if (chats.empty()) return;
    CopyContext context = copy_context(wa);
    std::vector<std::pair<std::string, CopySource>> made;
    for (const auto& chat_id : chats) {
        if (auto source = copy_chat(wa, chat_id, context, /*always=*/false)) made.emplace_back(chat_id, std::move(*source));
        if (made.size() >= kRecordGroup) {
            record_copies(*wa.db.lock(), made);
            made.clear();
        }
    }
    record_copies(*wa.db.lock(), made);
}

}  // namespace quilmera
