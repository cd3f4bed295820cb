#pragma once
// Stored messages as the store reads them back (`MsgRow`), built by hand
// for the tests of what reads them: the export, the analysis, the drafts.

#include <cstdint>
#include <string>

#include "wa/msg_row.hpp"

namespace quilmera::test {

struct Conversation {
    std::string chat_id;
    std::string nom;
    bool groupe = false;
};

// A text message ("chat") of `chat`; `de` is the sender, empty for the
// user's own; `n` its row number.
MsgRow text_row(const Conversation& chat, std::int64_t ts, bool moi, std::string de, std::string texte,
                std::int64_t n = 0);

}  // namespace quilmera::test
