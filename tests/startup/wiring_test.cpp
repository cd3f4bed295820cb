// The start-up wiring: every command that a subsystem declares reaches a
// handler and has an access entry, and a faulty declaration list stops
// start-up.

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "context/access_table.hpp"
#include "main/app.hpp"
#include "platform/headless/headless_platform.hpp"
#include "startup/startup.hpp"
#include "support/commands.hpp"

namespace quilmera {
namespace {

using test::command_table;
using test::find_command_spec;

// Commands of the table whose handlers are still to be written. Whoever
// registers one removes it from here; the list ends empty.
const std::set<std::string> kStillWithoutHandler = {};

TEST(Wiring, EveryCommandHasAHandlerAndAnAccessEntry) {
    HeadlessPlatform platform(std::nullopt);
    App app(platform);
    auto context = wire_app(app);
    ASSERT_TRUE(context.ok()) << context.error();
    const AccessTable& access = context->access;

    for (const auto& spec : command_table()) {
        std::string name(spec.name);
        SCOPED_TRACE(name);
        EXPECT_FALSE(access.entries(name).empty());
        // A command that gained its handler leaves the list.
        EXPECT_EQ(app.dispatcher().has_handler(name), !kStillWithoutHandler.contains(name));
    }
    for (const auto& name : kStillWithoutHandler) EXPECT_NE(find_command_spec(name), nullptr) << name;
}

// A name declared twice would leave one of the two handlers unreachable,
// and a command no page may call is dead: both stop start-up.
TEST(Wiring, ANameDeclaredTwiceOrACommandNoPageMayCallIsRefused) {
    auto commands = app_commands();
    Dispatcher twice;
    commands.push_back(command<NoArgs>(commands.front().name, {Capability::ShellPage},
                                       [](const Call&) -> Result<json> { return json(nullptr); }));
    EXPECT_THROW(twice.add(std::move(commands)), std::logic_error);

    Dispatcher unreachable;
    EXPECT_THROW(unreachable.add(command<NoArgs>("wa_nobody", {}, [](const Call&) -> Result<json> { return json(nullptr); })),
                 std::logic_error);
}

}  // namespace
}  // namespace quilmera
