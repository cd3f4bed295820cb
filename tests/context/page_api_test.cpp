// The page-API scripts as compiled in, run in a JavaScript engine against a
// stand-in of the native message handler.

#include <gtest/gtest.h>

#include <chrono>

#include "common/process.hpp"
#include "context/page_api.hpp"
#include "support/temp_dir.hpp"

namespace quilmera {
namespace {

TEST(PageApi, BridgeCarriesTheSecretAndTheGlobalObjectWorks) {
    auto scripts = page_api_scripts();
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_NE(scripts[0].find(kBridgeTokenPlaceholder), std::string::npos);

    auto token = make_bridge_token();
    ASSERT_TRUE(token.ok());
    EXPECT_EQ(token->size(), 32u);
    EXPECT_NE(*token, *make_bridge_token());

    test::TempDir dir;
    ProcessSpec node{"node", {std::string(QUILMERA_SOURCE_DIR) + "/tests/context/page_api_harness.js"}};
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        auto file = dir.path() / ("script" + std::to_string(i) + ".js");
        test::write_file(file, i == 0 ? with_bridge_token(scripts[i], *token) : scripts[i]);
        node.args.push_back(file.string());
    }
    EXPECT_EQ(with_bridge_token(scripts[0], *token).find(kBridgeTokenPlaceholder), std::string::npos);

    test::ScopedEnv env("BRIDGE_TOKEN", token->c_str());
    auto run = run_process(node, "", std::chrono::seconds(60));
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->exit_code, 0) << run->err;
    EXPECT_EQ(run->out, "ok\n") << run->err;
}

}  // namespace
}  // namespace quilmera
