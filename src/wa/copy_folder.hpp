#pragma once
// The folder of the Markdown copies (<data>/whatsapp/texte) as files: the
// names a chat's copy may take there, which file is a chat's copy, and the
// copies to remove: those left under a chat's former name and the new files
// of writes that a stop cut short.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quilmera {

// `export_file_names` of the chat, each kept to one name inside the folder
// whatever the chat id holds; the first, alone in `copy_file_name`, is the
// name every chat takes when no other chat's copy has it.
std::vector<std::string> copy_file_names(const std::string& name, const std::string& chat_id);
std::string copy_file_name(const std::string& name, const std::string& chat_id);

// Whether the file is a copy of this chat: the header line that follows
// the conversation name, however many lines the name took, names the chat.
bool is_copy_of(const std::filesystem::path& file, const std::string& chat_id);

// Removes the chat's copies left under other names than `current`: the
// file its record held (`recorded`), and any file whose name ends like
// the chat's copies do; each only when it is a copy of this chat.
void remove_former_copies(const std::filesystem::path& folder, const std::string& chat_id, const std::string& current,
                          const std::optional<std::string>& recorded);

// Removes the new files that writes of copies left when a stop cut them
// short (`is_atomic_write_temporary`); any other file of the folder stays,
// whatever its name. For a start, before any copy is written.
void remove_interrupted_copies(const std::filesystem::path& folder);

}  // namespace quilmera
