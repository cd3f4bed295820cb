/*
 * Fills a MsgRow for a plain text message, taking the chat's id, name and group flag from the
 * Conversation and setting the type to "chat".
 */
#include "support/msg_rows.hpp"

namespace quilmera::test {

MsgRow text_row(const Conversation& chat, std::int64_t ts, bool moi, std::string de, std::string texte,
                std::int64_t n) {
    MsgRow row;
    row.n = n;
    row.chat_id = chat.chat_id;
    row.nom = chat.nom;
    row.groupe = chat.groupe;
    row.ts = ts;
    row.moi = moi;
    row.de = std::move(de);
    row.type = "chat";
    row.texte = std::move(texte);
    return row;
}

}  // namespace quilmera::test
