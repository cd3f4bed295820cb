#include <gtest/gtest.h>

#include "common/json.hpp"
#include "common/utf8.hpp"

namespace quilmera {
namespace {

TEST(PageJson, RepeatedKeysAreMarkedPerObject) {
    auto parsed = parse_page_json(R"({"msgs":[{"x":1,"x":2,"id":"a","id":"b"},{"id":"c"}],"k":1,"k":2})");
    ASSERT_TRUE(parsed.ok());
    const json& v = *parsed;
    EXPECT_EQ(v["k"], 2);  // last value wins, as usual
    EXPECT_EQ(repeated_keys_of(v), std::vector<std::string>{"k"});
    EXPECT_EQ(repeated_keys_of(v["msgs"][0]), (std::vector<std::string>{"x", "id"}));
    EXPECT_EQ(v["msgs"][0]["id"], "b");
    EXPECT_TRUE(repeated_keys_of(v["msgs"][1]).empty());
    // Without repetition nothing is added to any object.
    auto plain = parse_page_json(R"({"a":{"b":1},"c":[{"d":2}]})");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->dump(), R"({"a":{"b":1},"c":[{"d":2}]})");
}

TEST(PageJson, BadTextIsAnErrorNotAnException) {
    EXPECT_FALSE(parse_page_json("{").ok());
    EXPECT_FALSE(parse_page_json("{\"a\":\"\xff\"}").ok());  // invalid UTF-8
    EXPECT_FALSE(parse_page_json("").ok());
    // Serialising text with invalid UTF-8 (from an outside tool) never throws.
    EXPECT_EQ(dump_json(json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}

TEST(PageJson, LoneSurrogatesReadAsReplacementCharacters) {
    // What JavaScript writes for a string cut inside an emoji, and its
    // neighbours: only a surrogate without its other half is replaced.
    const std::pair<std::string, std::string> cases[] = {
        {R"("a\ud83d")", "a\xEF\xBF\xBD"},
        {R"("\ude00b")", "\xEF\xBF\xBD" "b"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {R"("\ude00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {R"("\ud83dx\u00e9")", "\xEF\xBF\xBDx\xC3\xA9"},
        {R"("\\ud83d")", "\\ud83d"},          // an escaped backslash, then letters
        {R"("\\\ud83d")", "\\\xEF\xBF\xBD"},  // a backslash, then a lone surrogate
        {R"("\ud83d\\ude00")", "\xEF\xBF\xBD\\ude00"},
    };
    for (const auto& [text, expected] : cases) {
        auto parsed = parse_page_json(text);
        ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
        EXPECT_EQ(parsed->get<std::string>(), expected) << text;
    }
    // In keys too, and a broken escape is still an error.
    auto keyed = parse_page_json(R"({"k\udbff":1})");
    ASSERT_TRUE(keyed.ok());
    EXPECT_TRUE(keyed->contains("k\xEF\xBF\xBD"));
    EXPECT_FALSE(parse_page_json(R"("\ud83d\u12")").ok());
    EXPECT_FALSE(parse_page_json(R"("\ud8")").ok());
}

TEST(Utf8, PrefixNeverCutsACharacter) {
    EXPECT_EQ(utf8_prefix("aé€😀b", 4), "aé€😀");
    EXPECT_EQ(utf8_prefix("aé", 10), "aé");
    EXPECT_EQ(utf8_length("aé€😀"), 4u);
    EXPECT_TRUE(utf8_valid("é"));
    EXPECT_FALSE(utf8_valid("\xC3"));
}

}  // namespace
}  // namespace quilmera
