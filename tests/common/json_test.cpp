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

TEST(Utf8, PrefixNeverCutsACharacter) {
    EXPECT_EQ(utf8_prefix("aé€😀b", 4), "aé€😀");
    EXPECT_EQ(utf8_prefix("aé", 10), "aé");
    EXPECT_EQ(utf8_length("aé€😀"), 4u);
    EXPECT_TRUE(utf8_valid("é"));
    EXPECT_FALSE(utf8_valid("\xC3"));
}

}  // namespace
}  // namespace quilmera
