// The analysis prompt is part of the behaviour: byte for byte.

#include <algorithm>

#include <glib.h>
#include <gtest/gtest.h>

#include "assistant/analysis_prompt.hpp"
#include "common/glib_ptr.hpp"
#include "common/utf8.hpp"

namespace quilmera {
namespace {

TEST(AnalysisPrompt, IsExactlyTheFixedText) {
    // Size, newline count, the absence of a final newline, UTF-8 validity and the SHA-256 digest
    // together pin the text, so changing even one byte or one space fails the test.
    EXPECT_EQ(ANALYSIS_PROMPT.size(), 4261u);
    EXPECT_EQ(std::count(ANALYSIS_PROMPT.begin(), ANALYSIS_PROMPT.end(), '\n'), 36);  // 37 lines
    EXPECT_FALSE(ANALYSIS_PROMPT.ends_with('\n'));
    EXPECT_TRUE(utf8_valid(ANALYSIS_PROMPT));
    // The digest covers exactly size() bytes, so no terminator is hashed, and the hex string GLib
    // returns is held in a GCharPtr.
    GCharPtr sha(g_compute_checksum_for_data(G_CHECKSUM_SHA256,
                                             reinterpret_cast<const guchar*>(ANALYSIS_PROMPT.data()),
                                             ANALYSIS_PROMPT.size()));
    EXPECT_STREQ(sha.get(), "62e2063800251738c2231ea8ff743c97c40a56227d63f614931d059105f98c4e");
}

}  // namespace
}  // namespace quilmera
