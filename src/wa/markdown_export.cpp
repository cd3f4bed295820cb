#include "wa/markdown_export.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <fstream>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "common/atomic_file.hpp"
#include "common/web_log.hpp"
#include "wa/clock.hpp"
#include "wa/first_name.hpp"
#include "wa/store_log.hpp"
#include "wa/text.hpp"

namespace quilmera {

namespace {

namespace fs = std::filesystem;

// The messages of a chat are read a slice at a time, each under its own hold
// of the database lock, so that the main thread's reads (the dashboard)
// never wait long behind the copy of a long conversation.
constexpr int kSlice = 2000;

struct ChatCopy {
    std::string name;
    bool group = false;
    std::vector<MsgRow> rows;
};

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
std::optional<Place> slice_end(sql::Db& db, const std::string& chat_id, const std::optional<Place>& after) {
    auto stmt = db.prepare(fmt::format("SELECT m.ts, m.n FROM messages m WHERE m.chat_id=?1{} ORDER BY m.ts, m.n LIMIT 1 OFFSET {}",
                                       after_clause(after), kSlice - 1));
    if (!stmt || !stmt->bind(1, chat_id)) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row || stmt->column_type(0) != sql::ColumnType::Integer) return std::nullopt;
    return Place{stmt->column_int(0), stmt->column_int(1)};
}

void read_name(sql::Db& db, const std::string& chat_id, ChatCopy& copy) {
    // An empty name counts as no name, like a missing one.
    auto stmt = db.cached("SELECT coalesce(nullif(nom,''), id), groupe FROM chats WHERE id=?1");
    if (!stmt || !(*stmt)->bind(1, chat_id)) return;
    auto row = (*stmt)->step();
    if (row && *row && (*stmt)->column_type(0) == sql::ColumnType::Text &&
        (*stmt)->column_type(1) == sql::ColumnType::Integer) {
        copy.name = (*stmt)->column_text(0);
        copy.group = (*stmt)->column_int(1) != 0;
    }
}

ChatCopy read_chat(Wa& wa, const std::string& chat_id) {
    ChatCopy copy{chat_id, false, {}};
    read_name(*wa.db.lock(), chat_id, copy);
    std::optional<Place> after;
    for (;;) {
        std::vector<MsgRow> slice;
        std::optional<Place> end;
        {
            auto db = wa.db.lock();
            end = slice_end(*db, chat_id, after);
            std::string until = end ? fmt::format(" AND (m.ts, m.n) <= ({}, {})", end->ts, end->n) : std::string();
            slice = load_msg_rows(*db,
                                  fmt::format("SELECT {} FROM messages m LEFT JOIN chats c ON c.id=m.chat_id "
                                              "WHERE m.chat_id=?1{}{} ORDER BY m.ts, m.n",
                                              kMsgRowColumns, after_clause(after), until),
                                  chat_id);
        }
        if (copy.rows.empty()) copy.rows = std::move(slice);
        else copy.rows.insert(copy.rows.end(), std::make_move_iterator(slice.begin()), std::make_move_iterator(slice.end()));
        if (!end) return copy;
        after = end;
    }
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

}  // namespace

std::string chat_markdown(const std::string& name, bool group, const std::string& chat_id,
                          const std::vector<MsgRow>& rows, const std::string& first_name) {
    std::string text = fmt::format("# {}\n\n{} WhatsApp · {} · {} message(s)\n", name,
                                   group ? "Groupe" : "Conversation", chat_id, rows.size());
    std::string previous_day;
    LocalZone zone;
    for (const auto& row : rows) {
        auto local = zone.time_of(row.ts);
        std::string day = local ? date::format("%Y-%m-%d", local->day) : std::string();
        if (&row == &rows.front() || day != previous_day) {
            text += fmt::format("\n## {}\n\n", local ? french_long_date(local->day) : std::string());
            previous_day = day;
        }
        std::string line = render_message_line(row, zone);
        // Only the user's own lines: a contact called "Moi", or a text that
        // quotes "] Moi : ", is left as it was.
        if (row.moi && !first_name.empty()) {
            static constexpr std::string_view kMe = "] Moi : ";
            if (auto at = line.find(kMe); at != std::string::npos)
                line.replace(at, kMe.size(), fmt::format("] {} : ", first_name));
        }
        text += line;
        text += '\n';
    }
    return text;
}

std::string export_file_name_in_folder(const std::string& name, const std::string& chat_id) {
    return keep_in_folder(export_file_name(name, chat_id));
}

void export_chat(Wa& wa, const std::string& chat_id) {
    auto chat = read_chat(wa, chat_id);
    std::string text = chat_markdown(chat.name, chat.group, chat_id, chat.rows, user_first_name());
    fs::path folder = wa.dir / "texte";
    std::string file_name = export_file_name_in_folder(chat.name, chat_id);
    remove_former_copies(folder, chat_id, file_name);
    // A reader never sees half a copy; a failed write leaves the old one,
    // and is not tried again before the chat changes: say so in the log.
    if (auto written = write_file_atomically(folder / file_name, text, 0644); !written)
        web_log(kStoreLogTag, fmt::format("export Markdown de {} impossible : {}", chat_id, written.error()));
}

void export_touched_chats(Wa& wa) {
    std::set<std::string> chats;
    wa.touched_chats.lock()->swap(chats);
    for (const auto& chat_id : chats) export_chat(wa, chat_id);
}

}  // namespace quilmera
