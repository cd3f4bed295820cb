// How the `msgs` list of wa_ingest is read, as the page sends it (raw JSON
// text): objects by key, arrays in field order, and every refusal.

#include <gtest/gtest.h>

#include "store_fixture.hpp"

namespace quilmera {
namespace {

// Fixture that starts the store in its constructor, so each test ingests into a fresh, empty
// store.
class InMsgReader : public test::StoreFixture {
protected:
    InMsgReader() { start(); }

    // Wraps the list in the payload object and parses it as the page's JSON would be. A test JSON
    // error is prefixed so it is not mistaken for the command's own refusal. The default caller is
    // the whatsapp page.
    Result<json> ingest_text(const std::string& msgs_json, const std::string& webview = "whatsapp") {
        auto payload = parse_page_json(R"({"msgs":)" + msgs_json + "}");
        if (!payload) return Err{"bad test JSON: " + payload.error()};
        return call("wa_ingest", *payload, webview);
    }
};

TEST_F(InMsgReader, ReadsObjectsByKeyAndArraysInFieldOrder) {
    // The object has its keys out of order, an unknown key, and a repeated unknown key; none of
    // these is refused. The first array gives all 11 fields by position, and the second gives only
    // the first 6.
    auto answer = ingest_text(R"([
        {"quoted":"q","id":"o1","ts":1700000000,"chat_id":"c","from_me":true,"unknown":[1,2],"dup":1,"dup":2},
        ["a1","c","Chat",true,1700000001,false,"Léa","ptt","texte",7,"cité"],
        ["a2","c","",false,1700000002,false]
    ])");
    ASSERT_TRUE(answer) << answer.error();
    // The answer is the number of messages taken: 3.
    EXPECT_EQ(*answer, 3);
    auto db = app_.wa()->db.lock();
    // Fields left out are stored as "" or 0. a2's empty chat name leaves the name "Chat", set by
    // a1, unchanged. a1's true fourth field does not make the existing chat a group.
    EXPECT_EQ(sql::read_text_column(*db, "SELECT json_array(id, moi, de, type, texte, duree, cite) FROM messages ORDER BY n"),
              (std::vector<std::string>{R"(["o1",1,"","","",0,"q"])", R"(["a1",0,"Léa","ptt","texte",7,"cité"])",
                                        R"(["a2",0,"","","",0,""])"}));
    // The first message created the chat as a non-group; the flag never changes.
    EXPECT_EQ(sql::read_text_column(*db, "SELECT nom || groupe FROM chats"), std::vector<std::string>{"Chat0"});
}

TEST_F(InMsgReader, RefusesBadListsWithTheReaderText) {
    const std::string ok = R"({"id":"x","chat_id":"c","ts":1,"from_me":false})";
    struct Case {
        std::string msgs;
        std::string error;
    };
    // A list that is not an array, an entry that is neither object nor array, a repeated known
    // field, a missing required field, a wrong type or range, and an array shorter than 6 or
    // longer than 11 elements are all refused. Each is refused in the reader's own words.
    const Case cases[] = {
        {R"({"id":"x"})", "invalid type: map, expected a sequence"},
        {"null", "invalid type: null, expected a sequence"},
        {"[" + ok + R"(,"x"])", R"(invalid type: string "x", expected struct InMsg)"},
        {"[42]", "invalid type: integer `42`, expected struct InMsg"},
        {R"([{"id":"x","chat_id":"c","ts":1,"from_me":false,"id":"y"}])", "duplicate field `id`"},
        // The parser's mark, sent by the page itself: only what it sent is refused.
        {R"([{"id":"x","chat_id":"c","ts":1,"from_me":false,"\u0000repeated":["ts"]}])", "duplicate field `ts`"},
        {R"([{"id":"x","ts":1,"from_me":false}])", "missing field `chat_id`"},
        {R"([{"id":"x","chat_id":"c","from_me":false}])", "missing field `ts`"},
        {R"([{"id":"x","chat_id":"c","ts":1}])", "missing field `from_me`"},
        {R"([{"id":"x","chat_id":"c","ts":"1","from_me":false}])", R"(invalid type: string "1", expected i64)"},
        {R"([{"id":"x","chat_id":"c","ts":1.5,"from_me":false}])", "invalid type: floating point `1.5`, expected i64"},
        {R"([{"id":"x","chat_id":"c","ts":18446744073709551615,"from_me":false}])",
         "invalid value: integer `18446744073709551615`, expected i64"},
        {R"([{"id":"x","chat_id":"c","ts":1,"from_me":1}])", "invalid type: integer `1`, expected a boolean"},
        {R"([{"id":"x","chat_id":"c","ts":1,"from_me":false,"chat_name":null}])", "invalid type: null, expected a string"},
        {R"([["x","c","n",false]])", "invalid length 4, expected struct InMsg with 11 elements"},
        {R"([["x","c","n",false,1,false,"","","",0,"",0]])", "invalid length 12, expected fewer elements in array"},
        {R"([["x","c","n","non",1,false]])", R"(invalid type: string "non", expected a boolean)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msgs);
        auto answer = ingest_text(c.msgs);
        ASSERT_FALSE(answer);
        // Every refusal names the argument and the command before the reader's text.
        EXPECT_EQ(answer.error(), "invalid args `msgs` for command `wa_ingest`: " + c.error);
        // Decoding comes before the caller check.
        EXPECT_EQ(ingest_text(c.msgs, "shell").error(), answer.error());
    }
    // No refused list stores anything, not even the valid first entry of the third case.
    auto db = app_.wa()->db.lock();
    EXPECT_EQ(sql::query_int(*db, "SELECT count(*) FROM messages"), 0);
}

}  // namespace
}  // namespace quilmera
