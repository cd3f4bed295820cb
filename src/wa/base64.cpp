/*
 * Checks a Base64 string strictly, then decodes it with GLib's step decoder into a buffer sized
 * from the text's length.
 */
#include "wa/base64.hpp"

#include <glib.h>

#include <fmt/format.h>

namespace quilmera {

namespace {

bool in_alphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

Result<void> check_base64(std::string_view text) {
    if (text.size() % 4 != 0)
        return Err{fmt::format("base64 invalide : longueur {} (multiple de 4 attendu)", text.size())};
    std::size_t padding = 0;
    // Only one or two '=' at the very end count as padding. For "Q=Q=", padding is 1, so the '='
    // at position 1 falls inside the data and is refused.
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::size_t data_end = text.size() - padding;
    for (std::size_t i = 0; i < data_end; ++i) {
        if (in_alphabet(text[i])) continue;
        if (text[i] == '=') return Err{fmt::format("base64 invalide : remplissage mal placé à la position {}", i)};
        return Err{fmt::format("base64 invalide : caractère inattendu à la position {}", i)};
    }
    return {};
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
    TRY_VOID(check_base64(text));
    // Three bytes per four characters is the most possible. "QQ==" gives a 3-byte buffer, which is
    // cut to the 1 byte written.
    std::string bytes(text.size() / 4 * 3, '\0');
    gint state = 0;
    guint save = 0;
    gsize written = g_base64_decode_step(text.data(), text.size(), reinterpret_cast<guchar*>(bytes.data()),
                                         &state, &save);
    bytes.resize(written);
    return bytes;
}

}  // namespace quilmera
