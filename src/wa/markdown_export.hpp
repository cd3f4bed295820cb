#pragma once
// The Markdown copy of each conversation in <data>/whatsapp/texte, one file
// per chat, rewritten whole from every stored message of the chat.

#include <string>
#include <vector>

#include "wa/msg_row.hpp"
#include "wa/wa.hpp"

namespace quilmera {

// The file's text: "# name", a blank line, "Conversation|Groupe WhatsApp ·
// {chat id} · {n} message(s)", then the messages under a heading per local
// day. The user's own lines carry `first_name` instead of "Moi" when it is
// not empty.
std::string chat_markdown(const std::string& name, bool group, const std::string& chat_id,
                          const std::vector<MsgRow>& rows, const std::string& first_name);

// The file name of a chat's copy: `export_file_name`, kept to one name
// inside the folder whatever the chat id holds.
std::string export_file_name_in_folder(const std::string& name, const std::string& chat_id);

// Rewrites the copy of one chat and removes the copy left under the chat's
// former name. Errors are absorbed: a chat that cannot be read is written
// with what could be read.
void export_chat(Wa& wa, const std::string& chat_id);

// Takes the whole set of touched chats and exports each of them.
void export_touched_chats(Wa& wa);

}  // namespace quilmera
