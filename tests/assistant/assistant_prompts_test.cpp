// The assistant's prompts are part of the behaviour: byte for byte.

#include <algorithm>

#include <glib.h>
#include <gtest/gtest.h>

#include "assistant/analysis_prompt.hpp"
#include "assistant/ask_prompt.hpp"
#include "assistant/drafts.hpp"
#include "assistant/maintenance_prompts.hpp"
#include "common/glib_ptr.hpp"
#include "common/utf8.hpp"

namespace quilmera {
namespace {

TEST(AssistantPrompts, AreExactlyTheFixedTexts) {
    struct Case {
        std::string_view name, text;
        // lines counts lines of text rather than newline characters, and sha256 is compared as a
        // lowercase hex string.
        std::size_t bytes, lines;
        const char* sha256;
    } cases[] = {
        {"analysis", ANALYSIS_PROMPT, 4261, 37, "62e2063800251738c2231ea8ff743c97c40a56227d63f614931d059105f98c4e"},
        {"reformat", kSummaryReformatPrompt, 910, 9, "c39ac9cc5f249f0713ff573c4b773f1302acc9c95b3284e7df0074842166a8b4"},
        {"first person", kFirstPersonPrompt, 612, 1, "8745c73b004a8d9abf056323aabda18b4358716a3e7fe1f064beb39e742dd7d7"},
        {"ask", kAskPrompt, 2442, 22, "f7c471270df483c38bacfd7cc71fba3464eeb8050e7862d20808fcab89a80e76"},
        {"draft", kDraftPrompt, 746, 6, "f522a1b9c3700812b1197eb944e2df15f7416a1953a1fc5031ae1f060ac45ea9"},
    };
    for (const auto& c : cases) {
        // The loop body is shared by all five prompts, so the trace names the prompt in any
        // failure message.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text.size(), c.bytes);
        // None of the texts ends with a newline, so n newline characters mean n + 1 lines: the
        // analysis prompt's 36 newlines give 37.
        EXPECT_EQ(static_cast<std::size_t>(std::count(c.text.begin(), c.text.end(), '\n')) + 1, c.lines);
        EXPECT_FALSE(c.text.ends_with('\n'));
        EXPECT_TRUE(utf8_valid(c.text));
        // Hashing by data and size covers every byte, including any that a C-string hash would
        // stop at.
        GCharPtr sha(g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(c.text.data()),
                                                 c.text.size()));
        EXPECT_STREQ(sha.get(), c.sha256);
    }
    // The one line the formats of the follow-up view depend on.
    EXPECT_NE(kAskPrompt.find("\n```envoi\n{\"chat_id\": \"...\", \"contact\": \"nom affiché\", \"texte\": \"le message "
                              "prêt à envoyer\"}\n```\n"),
              std::string_view::npos);
}

}  // namespace
}  // namespace quilmera
