// Text cutting, file naming, the home folder and the first name.

#include <gtest/gtest.h>

#include "common/home.hpp"
#include "support/temp_dir.hpp"
#include "wa/first_name.hpp"
#include "wa/text.hpp"

namespace quilmera {
namespace {

TEST(Text, TruncateCountsCharactersNotBytes) {
    EXPECT_EQ(truncate_chars("abcdé", 4), "abcd…");
    EXPECT_EQ(truncate_chars("abcd", 4), "abcd");
    EXPECT_EQ(truncate_chars("ééééé", 4), "éééé…");
    EXPECT_EQ(truncate_chars("😀😀", 1), "😀…");
    EXPECT_EQ(truncate_chars("", 0), "");
}

TEST(Text, SanitizeIdKeepsOnlyAsciiLettersAndDigits) {
    EXPECT_EQ(sanitize_id("false_33612345678@c.us_3EB0A1"), "false_33612345678_c_us_3EB0A1");
    EXPECT_EQ(sanitize_id("../../etc/passwd"), "______etc_passwd");
    EXPECT_EQ(sanitize_id("é/\xff"), "___");  // one "_" per character, also for a stray byte
    EXPECT_EQ(sanitize_id(""), "");
}

TEST(Text, ExportFileNames) {
    struct Case {
        const char* name;
        const char* chat_id;
        const char* expected;
    };
    const Case cases[] = {
        {"Atelier Nord", "33612345678@c.us", "Atelier Nord (345678).md"},
        {"  Équipe/Projet #2  ", "120363012345@g.us", "Équipe_Projet _2 (012345).md"},
        {"", "33600000001@c.us", "Conversation (000001).md"},
        {"   ", "33600000001@c.us", "Conversation (000001).md"},
        {"😀🎉", "1@c.us", "__ (1).md"},
        {"Café & Cie (l'atelier) v2.0 - ok_1", "abc", "Café & Cie (l'atelier) v2.0 - ok_1 (abc).md"},
        {"日本語 ٣", "ééééééé@x", "日本語 ٣ (éééééé).md"},
        {"a\tb\nc", "x@y@z", "a_b_c (x).md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(export_file_name(c.name, c.chat_id), c.expected);
    }
    // Cut to 80 characters after trimming.
    std::string long_name = "  " + std::string(79, 'a') + "éz";
    EXPECT_EQ(export_file_name(long_name, "1"), std::string(79, 'a') + "é (1).md");

    // 80 letters of four bytes pass the 255 bytes of a folder entry: the
    // name is cut, at a character's end, to the length copies have always
    // had (7 bytes short of a folder entry), so that no copy is renamed.
    auto repeat = [](std::string_view piece, int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += piece;
        return text;
    };
    EXPECT_EQ(export_file_name(repeat("𝔸", 80), "33612345678@c.us"), repeat("𝔸", 59) + " (345678).md");
    EXPECT_EQ(export_file_name("a" + repeat("𝔸", 80), "33612345678@c.us"), "a" + repeat("𝔸", 58) + " (345678).md");
    EXPECT_EQ(export_file_name(repeat("𝔸", 80), "ééééééé@c.us").size(), 248u - 2u);
}

TEST(Text, ACopyWhoseNameIsTakenHasLongerPartsOfItsId) {
    std::string digest = sha256_hex("33600123456@c.us").substr(0, 8);
    EXPECT_EQ(export_file_names("Famille", "33600123456@c.us"),
              (std::vector<std::string>{"Famille (123456).md", "Famille (33600123456).md",
                                        "Famille (" + digest + "-123456).md"}));
    // No longer part before "@": the id's digest only.
    EXPECT_EQ(export_file_names("Famille", "a3@c.us").size(), 2u);
    EXPECT_EQ(export_file_names("Famille", std::string(65, '1') + "@c.us").size(), 2u);
    // Every one fits, and ends as the copies of that chat do.
    std::string letters;
    for (int i = 0; i < 80; ++i) letters += "𝔸";
    for (const auto& name : export_file_names(letters, std::string(64, '7') + "@c.us")) {
        EXPECT_LE(name.size(), kMaxExportNameBytes);
        EXPECT_TRUE(name.ends_with("777777).md")) << name;
    }
}

TEST(Text, HomeDirFallsBackToRoot) {
    {
        test::ScopedEnv home("HOME", "/home/lea");
        EXPECT_EQ(home_dir(), "/home/lea");
    }
    test::ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(home_dir(), "/");
}

TEST(Text, FirstNameIsTrimmedAndReplaced) {
    // The first name is process-wide: another test may have set one.
    set_user_first_name("Paul");
    EXPECT_EQ(user_first_name(), "Paul");
    set_user_first_name("  Léa \n");
    EXPECT_EQ(user_first_name(), "Léa");
    set_user_first_name("");
    EXPECT_EQ(user_first_name(), "");
}

}  // namespace
}  // namespace quilmera
