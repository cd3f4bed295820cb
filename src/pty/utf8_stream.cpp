#include "pty/utf8_stream.hpp"

namespace quilmera {

namespace {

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

}  // namespace quilmera
