// The start-up wiring: every command of the command table reaches a handler
// and has an access entry.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "context/access_table.hpp"
#include "main/app.hpp"
#include "main/arg_types.hpp"
#include "platform/headless/headless_platform.hpp"
#include "startup/startup.hpp"

namespace quilmera {
namespace {

// Commands of the table whose handlers are still to be written. Whoever
// registers one removes it from here; the list ends empty.
const std::set<std::string> kStillWithoutHandler = {};

TEST(Wiring, EveryCommandHasAHandlerAndAnAccessEntry) {
    HeadlessPlatform platform(std::nullopt);
    App app(platform);
    wire_core(app);
    AccessTable access = AccessTable::resolve();

    for (const auto& spec : command_table()) {
        std::string name(spec.name);
        SCOPED_TRACE(name);
        EXPECT_FALSE(access.entries(name).empty());
        // A command that gained its handler leaves the list.
        EXPECT_EQ(app.dispatcher().has_handler(name), !kStillWithoutHandler.contains(name));
    }
    for (const auto& name : kStillWithoutHandler) EXPECT_NE(find_command_spec(name), nullptr) << name;
}

}  // namespace
}  // namespace quilmera
