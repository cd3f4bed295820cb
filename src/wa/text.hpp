#pragma once
// Text cutting and naming helpers of the store. "Character" means a Unicode
// scalar value.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quilmera {

// The SHA-256 of the bytes, in lower-case hexadecimal.
std::string sha256_hex(std::string_view bytes);

// The text itself when it has at most `max_chars` characters, else its first
// `max_chars` characters followed by "…".
std::string truncate_chars(std::string_view text, std::size_t max_chars);

// Every character but an ASCII letter or digit becomes "_" (one per
// character): safe as a file name part, never a path.
std::string sanitize_id(std::string_view text);

// `sanitize_id` of the id, within `max_bytes` (at least 17): a longer one
// is cut and ends with "-" and the first 16 hexadecimal digits of the id's
// SHA-256, so that long ids that share their start keep names of their own.
// `sanitize_id` never writes "-": a cut name is no other id's whole one.
std::string sanitize_id_within(std::string_view id, std::size_t max_bytes);

// The longest Markdown file name, in bytes: a folder entry holds 255, less
// the 7 bytes that the copies' new files once added to the name. Their names
// no longer hold the copy's, but a longer limit would rename the copies
// already made of the longest names.
inline constexpr std::size_t kMaxExportNameBytes = 255 - 7;

// The Markdown file of a conversation: "{name} ({tail}).md", where the name
// keeps letters, digits and blank - _ . & ' ( ) (anything else becomes "_"),
// trimmed and cut to 80 characters ("Conversation" when empty), then cut
// further, at a character's end, when the whole would pass
// `kMaxExportNameBytes`; the tail is the last 6 characters of the chat id's
// part before "@".
std::string export_file_name(std::string_view chat_name, std::string_view chat_id);

// The names a chat's copy may take, the first preferred: `export_file_name`,
// then, for a chat whose copy would take the file of another chat's, the same
// with a longer part of the chat id in the parentheses: the whole part
// before "@" (when longer than the tail and at most 64 bytes), then 8
// hexadecimal digits of the id's SHA-256, "-" and the tail. Every one ends
// with the tail followed by ").md".
std::vector<std::string> export_file_names(std::string_view chat_name, std::string_view chat_id);

}  // namespace quilmera
