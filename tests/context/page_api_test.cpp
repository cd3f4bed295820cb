// The page-API scripts as compiled in, run in a JavaScript engine against a
// stand-in of the native message handler.

#include <gtest/gtest.h>

#include <chrono>

#include "common/process.hpp"
#include "context/page_api.hpp"
#include "context/page_message_limits.hpp"
#include "support/temp_dir.hpp"

namespace quilmera {
namespace {

// Checks, in order, that the compiled scripts and a relay built from a fresh token leave no
// placeholder unfilled, that two tokens differ, and that node running the harness over the relay
// and each script prints exactly "ok".
TEST(PageApi, TheRelayCarriesTheSecretAndTheGlobalObjectWorks) {
    auto scripts = page_api_scripts();
    ASSERT_EQ(scripts.size(), 3u);
    for (const auto& script : scripts) EXPECT_EQ(script.find(kBridgeTokenPlaceholder), std::string::npos);

    auto token = make_bridge_token();
    ASSERT_TRUE(token.ok());
    EXPECT_EQ(token->size(), kBridgeTokenLength);
    EXPECT_NE(*token, *make_bridge_token());
    std::string relay = relay_script(*token, kPageMessageLimit);
    for (auto placeholder : {kBridgeTokenPlaceholder, kMessageLimitPlaceholder, kTooLargePlaceholder})
        EXPECT_EQ(relay.find(placeholder), std::string::npos) << placeholder;

    test::TempDir dir;
    ProcessSpec node{"node", {std::string(QUILMERA_SOURCE_DIR) + "/tests/context/page_api_harness.js"}};
    test::write_file(dir.path() / "relay.js", relay);
    // The relay goes on node's command line before the scripts, so the harness receives relay.js,
    // then script0.js, script1.js and script2.js, in that order.
    node.args.push_back((dir.path() / "relay.js").string());
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        auto file = dir.path() / ("script" + std::to_string(i) + ".js");
        test::write_file(file, scripts[i]);
        node.args.push_back(file.string());
    }

    // The child process gets, through its environment, the same token and limit the relay was
    // built with.
    test::ScopedEnv env("BRIDGE_TOKEN", token->c_str());
    test::ScopedEnv limit("BRIDGE_LIMIT", std::to_string(kPageMessageLimit).c_str());
    // The run has no input and a 60-second cap; a failed run, a non-zero exit or any other output
    // shows the child's stderr.
    auto run = run_process(node, "", std::chrono::seconds(60));
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->exit_code, 0) << run->err;
    EXPECT_EQ(run->out, "ok\n") << run->err;
}

}  // namespace
}  // namespace quilmera
