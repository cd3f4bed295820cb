/*
 * Derives names and short texts from user-supplied UTF-8: ids reduced to ASCII, cut texts, and the
 * Markdown file names of chat exports. Text is walked through `for_each_char`, which hands each
 * malformed byte on alone as -1, so bad input is replaced instead of rejected. An export name
 * joins the filtered, trimmed conversation name with a tail taken from the chat id. The name is
 * cut at a character's end so the whole stays within `kMaxExportNameBytes`. `export_file_names`
 * adds longer tails for chats whose names collide, and `sha256_hex` supplies the digest parts.
 */
#include "wa/text.hpp"

#include <glib.h>

#include <cstdlib>

#include <fmt/format.h>

#include "common/blanks.hpp"
#include "common/glib_ptr.hpp"
#include "common/utf8.hpp"

namespace quilmera {

namespace {

// Calls `each(character, bytes)` for every character of the text; a byte
// that does not start a well-formed character is passed alone as -1.
template <class F>
void for_each_char(std::string_view text, F each) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        // GLib answers -1 for an invalid sequence and -2 for one cut off at the end. Both count as
        // one bad byte, and the pointer always advances, so the loop ends.
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            each(-1, std::string_view(p, 1));
            ++p;
            continue;
        }
        const char* next = g_utf8_next_char(p);
        each(static_cast<long>(c), std::string_view(p, next - p));
        p = next;
    }
}

bool is_letter_or_digit(gunichar c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_LOWERCASE_LETTER:
        case G_UNICODE_UPPERCASE_LETTER:
        case G_UNICODE_TITLECASE_LETTER:
        case G_UNICODE_MODIFIER_LETTER:
        case G_UNICODE_OTHER_LETTER:
        case G_UNICODE_DECIMAL_NUMBER:
        case G_UNICODE_LETTER_NUMBER:
        case G_UNICODE_OTHER_NUMBER: return true;
        default: return false;
    }
}

// A malformed byte, passed as -1, is never kept and becomes "_".
bool kept_in_file_name(long c) {
    if (c < 0) return false;
    switch (c) {
        case ' ': case '-': case '_': case '.': case '&': case '\'': case '(': case ')': return true;
        default: return is_letter_or_digit(static_cast<gunichar>(c));
    }
}

// The conversation name as file names keep it, "Conversation" when empty.
std::string file_name_part(std::string_view chat_name) {
    std::string mapped;
    mapped.reserve(chat_name.size());
    for_each_char(chat_name, [&](long c, std::string_view bytes) {
        // A kept character is copied as its original bytes. A rejected one gives a single "_"
        // whatever its length, so a four-byte emoji becomes one "_".
        if (kept_in_file_name(c)) mapped.append(bytes);
        else mapped.push_back('_');
    });
    // Trimming comes after mapping, so leading "_" stay. For example, "  Famille 🏠 " maps to "
    // Famille _ " and trims to "Famille _".
    std::string_view name = utf8_prefix(trim_blanks(mapped), 80);
    return name.empty() ? std::string("Conversation") : std::string(name);
}

// "{name} ({tail}).md", the name cut so that the whole fits.
std::string file_name_with_tail(std::string_view name, std::string_view tail) {
    // 80 letters of four bytes would pass the file system's limit.
    std::size_t room = kMaxExportNameBytes - (tail.size() + std::string_view(" ().md").size());
    // With a six-byte tail, room is 248 - (6 + 6) = 236 bytes. A name of 80 four-byte characters
    // (320 bytes) is therefore cut.
    if (name.size() > room) {
        while (room > 0 && (static_cast<unsigned char>(name[room]) & 0xC0) == 0x80) --room;  // a whole character
        name = name.substr(0, room);
    }
    return fmt::format("{} ({}).md", name, tail);
}

// With no "@", find gives npos and the whole id is kept.
std::string_view before_at(std::string_view chat_id) { return chat_id.substr(0, chat_id.find('@')); }

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    GCharPtr digest(g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()),
                                                bytes.size()));
    // The digest comes back as 64 hexadecimal characters, copied into the returned string.
    return digest.get();
}

std::string truncate_chars(std::string_view text, std::size_t max_chars) {
    auto head = utf8_prefix(text, max_chars);
    // A text that fits is returned unchanged, without "…". For example, "bonjour" with max 3 gives
    // "bon…".
    if (head.size() == text.size()) return std::string(text);
    return std::string(head) + "…";
}

std::string sanitize_id(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_char(text, [&](long c, std::string_view) {
        // Every non-ASCII character, and every malformed byte (-1), falls outside these ranges and
        // becomes one "_".
        bool ascii_alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        out.push_back(ascii_alnum ? static_cast<char>(c) : '_');
    });
    return out;
}

std::string sanitize_id_within(std::string_view id, std::size_t max_bytes) {
    constexpr std::size_t kDigestChars = 16;
    std::string name = sanitize_id(id);  // ASCII: one byte a character
    if (name.size() <= max_bytes) return name;
    // The kept part plus "-" plus 16 digits make exactly `max_bytes`. With 40, that is 23 + 1 +
    // 16.
    name.resize(max_bytes - kDigestChars - 1);
    // The digest is of the raw id, not the sanitized one, so ids that sanitize alike still get
    // different names.
    return name + "-" + sha256_hex(id).substr(0, kDigestChars);
}

std::string export_file_name(std::string_view chat_name, std::string_view chat_id) {
    // For the id "123456789@x", the part before "@" is "123456789" and the tail is "456789".
    return file_name_with_tail(file_name_part(chat_name), utf8_suffix(before_at(chat_id), 6));
}

std::vector<std::string> export_file_names(std::string_view chat_name, std::string_view chat_id) {
    constexpr std::size_t kLongestTail = 64;
    std::string name = file_name_part(chat_name);
    std::string_view whole = before_at(chat_id);
    std::string_view tail = utf8_suffix(whole, 6);
    std::vector<std::string> names = {file_name_with_tail(name, tail)};
    // The whole-part name is added only when it says more than the tail and stays within 64 bytes,
    // so the list holds two or three names.
    if (whole.size() > tail.size() && whole.size() <= kLongestTail) names.push_back(file_name_with_tail(name, whole));
    // The digest covers the full chat id, including the part after "@".
    names.push_back(file_name_with_tail(name, fmt::format("{}-{}", sha256_hex(chat_id).substr(0, 8), tail)));
    return names;
}

}  // namespace quilmera
