// The messages kept while the store refuses them: the newest record of each
// message wins, however the writes of the tick and the page's batches
// interleave, and the memory they take stays bounded.

#include <gtest/gtest.h>

#include "wa/unsaved_capture.hpp"

namespace quilmera {
namespace {

InMsg record(const std::string& id, const std::string& body, std::int64_t ts = 1700000000) {
    InMsg msg;
    msg.id = id;
    msg.chat_id = "c";
    msg.ts = ts;
    msg.body = body;
    return msg;
}

// "id=body" of each record held, those held longest first.
std::vector<std::string> held(const HeldMessages& messages) {
    std::vector<std::string> out;
    for (const auto& entry : messages.oldest(1000)) out.push_back(entry.msg.id + "=" + entry.msg.body);
    return out;
}

TEST(HeldMessages, TheNewestRecordOfEachMessageWaitsUntilWritten) {
    HeldMessages messages;
    messages.hold({record("a", "1"), record("b", "1"), record("", "sans id"), record("z", "sans heure", 0)}, true);
    messages.hold({record("a", "2")}, true);
    EXPECT_EQ(held(messages), (std::vector<std::string>{"b=1", "a=2"}));

    // An edit that comes while the tick writes the older record stays.
    auto writing = messages.oldest(2);
    messages.hold({record("b", "2")}, false);
    messages.written(writing);
    EXPECT_EQ(held(messages), (std::vector<std::string>{"b=2"}));

    // A batch the store took: a record without text leaves the held text,
    // which the store still has to write; one with a text replaces it.
    messages.hold({record("v", "")}, true);
    messages.superseded_by({record("b", ""), record("v", ""), record("x", "autre")});
    EXPECT_EQ(held(messages), (std::vector<std::string>{"b=2"}));
    messages.superseded_by({record("b", "3")});
    EXPECT_TRUE(messages.empty());
}

// Past the bound the records a later pass reads again go first, those held
// longest first; one that comes only once (a live message, an edit) goes
// only when no other is left, and is counted as lost. A record replacing a
// held one of its message comes again only when both do.
TEST(HeldMessages, PastItsBoundTheRecordsAPassBringsAgainGoFirst) {
    const std::string body(1000, 'x');
    const std::size_t one = sizeof(InMsg) + 2 + 1 + body.size();
    HeldMessages messages(3 * one);
    struct Step {
        std::vector<std::string> ids;
        bool from_pass;
        std::size_t let_go;
        std::size_t lost;
        std::vector<std::string> held_after;
    };
    const std::vector<Step> steps = {
        {{"l1"}, false, 0, 0, {"l1"}},
        {{"p1", "p2"}, true, 0, 0, {"l1", "p1", "p2"}},
        {{"p3"}, true, 1, 0, {"l1", "p2", "p3"}},
        // An edit of p2 comes only once; so does l1, read again by a pass.
        {{"p2"}, false, 0, 0, {"l1", "p3", "p2"}},
        {{"l1"}, true, 0, 0, {"p3", "p2", "l1"}},
        {{"p4"}, true, 1, 0, {"p2", "l1", "p4"}},
        {{"l2"}, false, 1, 0, {"p2", "l1", "l2"}},
        {{"l3"}, false, 1, 1, {"l1", "l2", "l3"}},
    };
    for (const auto& step : steps) {
        std::vector<InMsg> records;
        for (const auto& id : step.ids) records.push_back(record(id, body));
        auto let_go = messages.hold(records, step.from_pass);
        EXPECT_EQ(let_go.records, step.let_go) << step.ids[0];
        EXPECT_EQ(let_go.once_only, step.lost) << step.ids[0];
        std::vector<std::string> ids;
        for (const auto& entry : messages.oldest(10)) ids.push_back(entry.msg.id);
        EXPECT_EQ(ids, step.held_after) << step.ids[0];
    }

    // A record larger than the bound from a pass goes itself; one that
    // comes only once is kept, alone.
    auto big = record("bg", std::string(4 * one, 'y'));
    auto let_go = messages.hold({big}, true);
    EXPECT_EQ(std::make_pair(let_go.records, let_go.once_only), std::make_pair(std::size_t{1}, std::size_t{0}));
    EXPECT_EQ(messages.size(), 3u);
    let_go = messages.hold({big}, false);
    EXPECT_EQ(std::make_pair(let_go.records, let_go.once_only), std::make_pair(std::size_t{3}, std::size_t{3}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.oldest(1)[0].msg.id, "bg");
}

}  // namespace
}  // namespace quilmera
