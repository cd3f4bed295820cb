/*
 * Reads query rows laid out as `kMsgRowColumns` into `MsgRow`, checking each column's type first,
 * and renders a row as one line of text. `load_msg_rows` steps a one-parameter statement and keeps
 * only the rows `read_msg_row` accepts. `render_message_line` builds the line from the local time,
 * the speaker, the text or voice note, and the quote.
 */
#include "wa/msg_row.hpp"

#include <fmt/format.h>

#include "wa/clock.hpp"
#include "wa/text.hpp"

namespace quilmera {

namespace {

using sql::ColumnType;

// Both "ptt" and "audio" count as voice notes, which show their length and transcription instead
// of `texte`.
bool is_voice_note(const std::string& type) { return type == "ptt" || type == "audio"; }

}  // namespace

std::optional<MsgRow> read_msg_row(const sql::Stmt& stmt) {
    auto integer = [&](int column) { return stmt.column_type(column) == ColumnType::Integer; };
    auto text = [&](int column) { return stmt.column_type(column) == ColumnType::Text; };
    // Most text columns are coalesced to '' in `kMsgRowColumns`, so only an unexpected value fails
    // here; a NULL in an uncoalesced column such as `m.n`, `m.ts` or `m.moi` rejects the row.
    if (!integer(0) || !text(1) || !text(2) || !integer(3) || !integer(4) || !integer(5) || !text(6) ||
        !text(7) || !text(8) || !integer(9) || !text(10))
        return std::nullopt;
    // `m.transcription` is not coalesced, so NULL is accepted and read as none.
    auto transcription_type = stmt.column_type(11);
    if (transcription_type != ColumnType::Text && transcription_type != ColumnType::Null) return std::nullopt;

    MsgRow row;
    row.n = stmt.column_int(0);
    row.chat_id = stmt.column_text(1);
    row.nom = stmt.column_text(2);
    row.groupe = stmt.column_int(3) != 0;
    row.ts = stmt.column_int(4);
    row.moi = stmt.column_int(5) != 0;
    row.de = stmt.column_text(6);
    row.type = stmt.column_text(7);
    row.texte = stmt.column_text(8);
    row.duree = stmt.column_int(9);
    row.cite = stmt.column_text(10);
    row.transcription = stmt.column_opt_text(11);
    return row;
}

std::vector<MsgRow> load_msg_rows(sql::Db& db, std::string_view sql, std::string_view param) {
    auto stmt = db.prepare(sql);
    // A statement with zero or two parameters is refused rather than run with a parameter left
    // unbound.
    if (!stmt || stmt->parameter_count() != 1 || !stmt->bind(1, param)) return {};
    std::vector<MsgRow> rows;
    for (;;) {
        auto more = stmt->step();
        if (!more || !*more) break;
        if (auto row = read_msg_row(*stmt)) rows.push_back(std::move(*row));
    }
    return rows;
}

std::string render_message_line(const MsgRow& row) { return render_message_line(row, LocalZone()); }

std::string render_message_line(const MsgRow& row, const LocalZone& zone) {
    std::string time;
    // When the zone gives no local time for `ts`, the time is left empty and the line starts "[]".
    if (auto local = zone.time_of(row.ts)) time = fmt::format("{:02}:{:02}", local->hour, local->minute);

    std::string speaker = row.moi ? std::string("Moi") : !row.de.empty() ? row.de : row.nom;

    std::string text;
    if (is_voice_note(row.type)) {
        // An empty transcription counts as none, so the note reads "non transcrit"; texts are cut
        // at 3000, 1500 and 120 characters.
        if (row.transcription && !row.transcription->empty())
            text = fmt::format("[vocal {} s] « {} »", row.duree, truncate_chars(*row.transcription, 3000));
        else
            text = fmt::format("[vocal {} s, non transcrit]", row.duree);
    } else {
        text = truncate_chars(row.texte, 1500);
    }

    std::string quote;
    if (!row.cite.empty()) quote = fmt::format(" (en réponse à « {} »)", truncate_chars(row.cite, 120));
    return fmt::format("[{}] {} : {}{}", time, speaker, text, quote);
}

}  // namespace quilmera
