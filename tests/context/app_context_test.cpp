// The application context as start-up builds it.

#include <gtest/gtest.h>

#include "context/app_context.hpp"
#include "context/app_identity.hpp"
#include "support/commands.hpp"

namespace quilmera {
namespace {

TEST(AppContext, BuiltOnItsOwnThreadWithEverythingTheShellNeeds) {
    auto context = build_app_context_on_own_thread(app_assets(), test::command_grants());
    ASSERT_TRUE(context.ok()) << context.error();
    EXPECT_EQ(context->package.version, "1.0.0");
    EXPECT_EQ(context->config.identifier, kAppIdentifier);
    EXPECT_EQ(context->config.frontend_dist, "../ui");
    EXPECT_FALSE(context->config.content_security_policy.has_value());
    EXPECT_TRUE(context->config.app_permissions_defined);
    EXPECT_EQ(context->assets, &app_assets());
    EXPECT_EQ(context->page_api_scripts.size(), 3u);
    // get_services is granted to the shell page, and the fourth field marks the calling document
    // as an app page, so check admits it.
    EXPECT_EQ(context->access.check("get_services", {"main", "shell", "quilmera://localhost/index.html", true}),
              std::nullopt);

    // The window icon: 32 × 32 RGBA from icons/32x32.png, transparent
    // corners (rounded square) and an opaque middle.
    ASSERT_EQ(context->default_icon_rgba.size(), 4096u);
    // 32 × 32 pixels × 4 bytes per pixel = 4096.
    EXPECT_EQ(context->default_icon_width * context->default_icon_height * 4, 4096);
    // Row-major RGBA with the alpha byte at offset 3. For example, (16, 4) reads byte (4 × 32 +
    // 16) × 4 + 3 = 579.
    auto alpha = [&](int x, int y) { return context->default_icon_rgba[static_cast<std::size_t>((y * 32 + x) * 4 + 3)]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(31, 31), 0);
    EXPECT_EQ(alpha(16, 4), 255);
}

}  // namespace
}  // namespace quilmera
