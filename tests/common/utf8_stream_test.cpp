// The decoder that turns blocks of terminal output into text: a character
// cut between blocks, invalid sequences, NUL bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf8.hpp"

namespace quilmera {
namespace {

struct SplitCase {
    const char* name;
    std::vector<std::string> blocks;
    std::vector<std::string> texts;  // what each block gives
};

// The three-byte UTF-8 encoding of U+FFFD, joined together to build the expected text of each
// invalid byte or sequence.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8StreamDecoder, DecodesBlockByBlock) {
    const std::vector<SplitCase> cases = {
        {"two-byte char cut in two", {"\xC3", "\xA9"}, {"", "é"}},
        {"text around a cut char", {"a\xC3", "\xA9" "b"}, {"a", "éb"}},
        {"three-byte char 1+2", {"\xE2", "\x82\xAC"}, {"", "€"}},
        {"three-byte char 2+1", {"x\xE2\x82", "\xAC"}, {"x", "€"}},
        {"four-byte char byte by byte", {"\xF0", "\x9F", "\x98", "\x80"}, {"", "", "", "😀"}},
        {"lone invalid byte", {"P\xFFQ"}, {"P" + R + "Q"}},
        {"truncated sequence then ASCII is one replacement", {"\xE2\x82" "A"}, {R + "A"}},
        {"truncated sequence completed wrongly in the next block", {"\xE2", "A"}, {"", R + "A"}},
        {"stray continuation bytes, one each", {"\x80\x80"}, {R + R}},
        {"overlong form", {"\xC0\x80"}, {R + R}},
        {"surrogate", {"\xED\xA0\x80"}, {R + R + R}},
        {"above U+10FFFF", {"\xF4\x90\x80\x80"}, {R + R + R + R}},
        {"NUL bytes pass through", {std::string("a\0b", 3)}, {std::string("a\0b", 3)}},
        {"invalid byte between two cut chars", {"\xC3", "\xA9\xFF\xC3", "\xA9"}, {"", "é" + R, "é"}},
    };
    // Each case gets a fresh decoder, so bytes held back at the end of one case cannot leak into
    // the next. After the last block, pending() must be 0: every case ends on a finished character
    // or on one already replaced.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Utf8StreamDecoder decoder;
        // texts is indexed with the block's index, so each case must list exactly one expected
        // text per block. The trailing << i reports which block differed.
        for (std::size_t i = 0; i < c.blocks.size(); ++i) EXPECT_EQ(decoder.decode(c.blocks[i]), c.texts[i]) << i;
        EXPECT_EQ(decoder.pending(), 0u);
    }
}

TEST(Utf8StreamDecoder, HoldsBackOnlyTheUnfinishedCharacter) {
    Utf8StreamDecoder decoder;
    // "ok " followed by the first three bytes of a four-byte emoji. The complete part comes out at
    // once, and only the three unfinished bytes wait for the next block.
    EXPECT_EQ(decoder.decode("ok \xF0\x9F\x98"), "ok ");
    EXPECT_EQ(decoder.pending(), 3u);
}

}  // namespace
}  // namespace quilmera
