#include "common/utf8.hpp"

#include <glib.h>

namespace quilmera {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

enum class SeqKind { Valid, Invalid, Incomplete };

struct Seq {
    SeqKind kind;
    std::size_t length;  // bytes taken by the character or by the invalid sequence
};

// Classifies the sequence starting at p[0]. An invalid sequence is its
// maximal ill-formed prefix (the lead byte and the continuation bytes that
// were still acceptable), so one bad character yields one replacement.
Seq classify(const unsigned char* p, std::size_t n) {
    const unsigned char lead = p[0];
    if (lead < 0x80) return {SeqKind::Valid, 1};
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0) lo = 0xA0;       // overlong
        else if (lead == 0xED) hi = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0) lo = 0x90;       // overlong
        else if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return {SeqKind::Invalid, 1};
    }
    for (std::size_t i = 1; i < need; ++i) {
        if (i >= n) return {SeqKind::Incomplete, i};
        const unsigned char c = p[i];
        const bool fits = i == 1 ? (c >= lo && c <= hi) : (c & 0xC0) == 0x80;
        if (!fits) return {SeqKind::Invalid, i};
    }
    return {SeqKind::Valid, need};
}

}  // namespace

std::size_t utf8_length(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if (!is_continuation(c)) ++n;
    return n;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
        if (seen == max_chars) return text.substr(0, i);
        ++seen;
    }
    return text;
}

std::string_view utf8_suffix(std::string_view text, std::size_t count) {
    std::size_t length = utf8_length(text);
    if (length <= count) return text;
    return text.substr(utf8_prefix(text, length - count).size());
}

bool utf8_valid(std::string_view text) {
    return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

std::string Utf8StreamDecoder::decode(std::string_view bytes) {
    carry_.append(bytes);
    const auto* data = reinterpret_cast<const unsigned char*>(carry_.data());
    const std::size_t size = carry_.size();

    std::string text;
    text.reserve(size);
    std::size_t run_start = 0;  // start of the valid run not yet copied
    std::size_t pos = 0;
    while (pos < size) {
        if (data[pos] < 0x80) {  // ASCII: the common case
            ++pos;
            continue;
        }
        const Seq seq = classify(data + pos, size - pos);
        if (seq.kind == SeqKind::Incomplete) break;  // only ever at the end
        if (seq.kind == SeqKind::Invalid) {
            text.append(carry_, run_start, pos - run_start);
            text.append(kReplacementChar);
            run_start = pos + seq.length;
        }
        pos += seq.length;
    }
    text.append(carry_, run_start, pos - run_start);
    carry_.erase(0, pos);
    return text;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    Utf8StreamDecoder decoder;
    std::string text = decoder.decode(bytes);
    // What is held back is the start of a character cut off by the end.
    if (decoder.pending() > 0) text.append(kReplacementChar);
    return text;
}

}  // namespace quilmera
