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
    messages.hold({record("a", "1"), record("b", "1"), record("", "sans id"), record("z", "sans heure", 0)});
    messages.hold({record("a", "2")});
    EXPECT_EQ(held(messages), (std::vector<std::string>{"b=1", "a=2"}));

    // An edit that comes while the tick writes the older record stays.
    auto writing = messages.oldest(2);
    messages.hold({record("b", "2")});
    messages.written(writing);
    EXPECT_EQ(held(messages), (std::vector<std::string>{"b=2"}));

    // A batch the store took: a record without text leaves the held text,
    // which the store still has to write; one with a text replaces it.
    messages.hold({record("v", "")});
    messages.superseded_by({record("b", ""), record("v", ""), record("x", "autre")});
    EXPECT_EQ(held(messages), (std::vector<std::string>{"b=2"}));
    messages.superseded_by({record("b", "3")});
    EXPECT_TRUE(messages.empty());
}

TEST(HeldMessages, PastItsBoundTheRecordsHeldLongestGo) {
    const std::size_t one = sizeof(InMsg) + 2 + 1 + 1000;
    HeldMessages messages(3 * one);
    EXPECT_EQ(messages.hold({record("m1", std::string(1000, 'x')), record("m2", std::string(1000, 'x')),
                             record("m3", std::string(1000, 'x'))}),
              0u);
    EXPECT_EQ(messages.hold({record("m4", std::string(1000, 'x')), record("m5", std::string(1000, 'x'))}), 2u);
    EXPECT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages.oldest(1)[0].msg.id, "m3");
    // One record larger than the bound is still kept, alone.
    EXPECT_EQ(messages.hold({record("big", std::string(4 * one, 'y'))}), 3u);
    EXPECT_EQ(messages.size(), 1u);
}

}  // namespace
}  // namespace quilmera
