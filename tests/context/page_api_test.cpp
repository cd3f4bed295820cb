// The page-API scripts as compiled in, run in a JavaScript engine against a
// stand-in of the native message handler.

#include <glib.h>
#include <gtest/gtest.h>

#include "common/glib_ptr.hpp"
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
    std::vector<std::string> argv = {"node", std::string(QUILMERA_SOURCE_DIR) + "/tests/context/page_api_harness.js"};
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        auto file = dir.path() / ("script" + std::to_string(i) + ".js");
        test::write_file(file, i == 0 ? with_bridge_token(scripts[i], *token) : scripts[i]);
        argv.push_back(file.string());
    }
    EXPECT_EQ(with_bridge_token(scripts[0], *token).find(kBridgeTokenPlaceholder), std::string::npos);

    std::vector<char*> raw;
    for (auto& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    std::string env_token = "BRIDGE_TOKEN=" + *token;
    GCharPtr path_env(g_strconcat("PATH=", g_getenv("PATH"), nullptr));
    char* envp[] = {env_token.data(), path_env.get(), nullptr};
    char* out = nullptr;
    char* err = nullptr;
    int status = 0;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, raw.data(), envp, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status,
                             &error))
        << gerror_text(error);
    GCharPtr out_owner(out), err_owner(err);
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << err;
    EXPECT_STREQ(out, "ok\n") << err;
}

}  // namespace
}  // namespace quilmera
