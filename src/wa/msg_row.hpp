#pragma once
// `MsgRow`: a stored message as the export, the analysis and the reply
// drafts read it back, and its one-line rendering.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wa/clock.hpp"
#include "wa/sqlite.hpp"

namespace quilmera {

struct MsgRow {
    std::int64_t n = 0;
    std::string chat_id;
    std::string nom;  // chat name, else the chat id
    bool groupe = false;
    std::int64_t ts = 0;
    bool moi = false;
    std::string de;
    std::string type;
    std::string texte;
    std::int64_t duree = 0;
    std::string cite;
    std::optional<std::string> transcription;
};

// What every query read into `MsgRow` puts after SELECT, with m for
// `messages` and c for `chats`; the caller adds
// "FROM messages m LEFT JOIN chats c ON c.id=m.chat_id" and its own WHERE,
// ORDER BY and LIMIT.
inline constexpr std::string_view kMsgRowColumns =
    "m.n, m.chat_id, coalesce(c.nom, m.chat_id), coalesce(c.groupe,0), m.ts, m.moi, coalesce(m.de,''), "
    "coalesce(m.type,''), coalesce(m.texte,''), coalesce(m.duree,0), coalesce(m.cite,''), m.transcription";

// The current row of a statement whose columns are `kMsgRowColumns`; none
// when a column does not have the expected type.
std::optional<MsgRow> read_msg_row(const sql::Stmt& stmt);

// Runs `sql`, which must have exactly one parameter, ?1, bound to `param`
// (a chat id or a day). Empty when the text does not prepare or has another
// number of parameters; rows whose columns do not have the expected types
// are skipped; an error of the query ends the list. The caller holds the
// database lock.
std::vector<MsgRow> load_msg_rows(sql::Db& db, std::string_view sql, std::string_view param);

// "[HH:MM] speaker : text (en réponse à « quote »)": the speaker is "Moi",
// else the sender, else the chat name; a voice note shows its length and
// transcription instead of its text.
std::string render_message_line(const MsgRow& row);
// The same with the local zone given (many lines in a row).
std::string render_message_line(const MsgRow& row, const LocalZone& zone);

}  // namespace quilmera
