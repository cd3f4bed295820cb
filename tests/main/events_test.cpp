/*
 * Emits one event of each payload form to the shell and checks the records the headless platform
 * keeps: a null payload, text, a JSON object, and the badge as a [name, count] pair. An event name
 * containing a space is refused.
 */
#include <gtest/gtest.h>

#include "main/app.hpp"
#include "main/events.hpp"
#include "platform/headless/headless_platform.hpp"

namespace quilmera {
namespace {

TEST(Events, FourPayloadFormsReachTheShell) {
    HeadlessPlatform platform(std::nullopt);
    App app(platform);
    EXPECT_TRUE(emit_to_shell(app, "wa-updated").ok());
    EXPECT_TRUE(emit_text_to_shell(app, "active", "suivi").ok());
    EXPECT_TRUE(emit_json_to_shell(app, "wa-progress", json{{"etape", "attente"}, {"fait", 0}}).ok());
    EXPECT_TRUE(emit_badge(app, "suivi", -3).ok());
    EXPECT_FALSE(emit_to_shell(app, "bad name").ok());

    auto records = platform.records();
    // The refused emit adds no record, so there are four records, not five.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0], json({{"event", "wa-updated"}, {"target", "shell"}, {"payload", nullptr}}));
    EXPECT_EQ(records[1]["payload"], "suivi");
    EXPECT_EQ(dump_json(records[2]["payload"]), R"({"etape":"attente","fait":0})");
    EXPECT_EQ(records[3], json({{"event", "badge"}, {"target", "shell"}, {"payload", {"suivi", -3}}}));
}

}  // namespace
}  // namespace quilmera
