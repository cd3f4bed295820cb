#pragma once
// The Markdown copy of each conversation in <data>/whatsapp/texte, one file
// per chat, made from every stored message of the chat. The copies read the
// store through a read-only connection of their own and write each message
// as it is read (memory does not grow with the chat), under a temporary
// name renamed over the old copy at the end; a copy is written only when
// something it shows has changed since the one on disk was made
// (`copy_record.hpp`). Each chat has a file of its own: a chat whose name
// would give it another chat's file takes a longer part of its id
// (`copy_folder.hpp`).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wa/clock.hpp"
#include "wa/msg_row.hpp"
#include "wa/wa.hpp"

namespace quilmera {

// The text of a copy, piece by piece: "# name", a blank line,
// "Conversation|Groupe WhatsApp · {chat id} · {n} message(s)", then the
// messages in time order under a heading per local day. The user's own
// lines carry `first_name` instead of "Moi" when it is not empty.
class CopyText {
public:
    explicit CopyText(std::string first_name) : first_name_(std::move(first_name)) {}

    void header(std::string& out, std::string_view name, bool group, std::string_view chat_id, std::int64_t count) const;
    void message(std::string& out, const MsgRow& row);
    // Whether a line of the user's own was written (the first name shows).
    bool has_own_lines() const { return own_lines_; }

private:
    LocalZone zone_;
    std::string first_name_;
    std::string previous_day_;
    bool started_ = false;
    bool own_lines_ = false;
};

// The whole text of a copy.
std::string chat_markdown(const std::string& name, bool group, const std::string& chat_id,
                          const std::vector<MsgRow>& rows, const std::string& first_name);

// Writes the copy of one chat, whatever its record says, removes the copy
// left under the chat's former name and records what the copy was made
// from. Errors are absorbed and logged; a failed write leaves the old copy,
// and the tick tries it again.
void export_chat(Wa& wa, const std::string& chat_id);

// Takes the whole set of touched chats and writes the copy of each one
// whose record shows a change (its messages, name, the user's first name
// on its own lines, the rendering), or whose file is gone or was changed
// since it was written; and the chats whose copy failed before, once
// their pause has passed (`CopyRetry`). One tick writes copies at a time.
void export_touched_chats(Wa& wa, std::int64_t now);

}  // namespace quilmera
