/*
 * Trims and collapses Unicode white space in UTF-8 text, stepping through it character by
 * character with GLib. Invalid bytes never count as white space, so they stay in the output. The
 * trimmed text is a view into the input, while the collapsed text is a copy.
 */
#include "common/white_space.hpp"

#include <glib.h>

namespace quilmera {

namespace {

// Also false for the values g_utf8_get_char_validated gives for a bad or cut
// sequence ((gunichar)-1 and -2).
bool is_white_space(gunichar c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end) {
        gunichar c = g_utf8_get_char_validated(begin, end - begin);
        if (!is_white_space(c)) break;
        begin = g_utf8_next_char(begin);
    }
    while (end > begin) {
        // No character start before `end` leaves null, so the check starts from `begin`.
        const char* last = g_utf8_find_prev_char(begin, end);
        if (!last) last = begin;
        gunichar c = g_utf8_get_char_validated(last, end - last);
        if (!is_white_space(c)) break;
        end = last;
    }
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::string collapse_white_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool gap = false;
    const char* at = text.data();
    const char* end = at + text.size();
    while (at < end) {
        gunichar c = g_utf8_get_char_validated(at, end - at);
        // A bad or cut sequence moves ahead one byte only, so its lead byte's length cannot step
        // past `end`.
        const char* next = (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) ? at + 1
                                                                                              : g_utf8_next_char(at);
        if (is_white_space(c)) {
            gap = true;
        } else {
            // One space stands for each gap, and none is written before the first kept character
            // or after the last: "  a \t b " gives "a b".
            if (gap && !out.empty()) out += ' ';
            gap = false;
            // Invalid bytes are copied as they are, one at a time.
            out.append(at, next);
        }
        at = next;
    }
    return out;
}

}  // namespace quilmera
