// Desktop notifications through the real notification path: a server on
// the session bus gets the notification with its sound hint; without any
// bus the failure is logged and the application carries on.

#include <gtest/gtest.h>

#include "support/bus_watch.hpp"
#include "support/display.hpp"
#include "support/gui_app.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace quilmera {
namespace {

using test::BusWatch;
using test::eventually;
using test::GuiApp;
using test::TempDir;
using test::VirtualDisplay;

TEST(GtkNotifications, ReachTheServerWithTheirSoundAndTheBadgeReachesTheTaskbar) {
    VirtualDisplay display;
    TempDir home;
    GuiApp app(display, {home.path(), {}, /*notification_server=*/true});
    ASSERT_TRUE(app.wait_loaded("shell")) << app.stderr_text();
    // The server starts beside the application and may come after its page:
    // asked before it holds its name, the application rightly finds none.
    ASSERT_TRUE(test::wait_for_bus_name(app.bus_address(), "org.freedesktop.Notifications"));
    BusWatch watch(app.bus_address(), "interface='org.freedesktop.Notifications',member='Notify'");
    BusWatch launcher(app.bus_address(), "interface='com.canonical.Unity.LauncherEntry',member='Update'");
    ASSERT_TRUE(watch.listening());
    ASSERT_TRUE(launcher.listening());

    EXPECT_EQ(app.control({{"permission", nullptr}})["ok"], true);
    EXPECT_EQ(app.control({{"notify", {{"title", "À relancer : Varek"}, {"body", "le devis"}, {"sound", "Glass"}}}})["ok"],
              true);
    // A page's text shows as typed, even where the server reads markup.
    EXPECT_EQ(app.control({{"notify", {{"title", "Page"}, {"body", "<b>gras</b> & <a href='x'>lien</a>"}}}})["ok"], true);
    EXPECT_EQ(app.control({{"badge", 5}})["ok"], true);
    EXPECT_EQ(app.control({{"badge", nullptr}})["ok"], true);
    auto cleared = [&] {  // the count, then its clearing
        std::string updates = launcher.seen();
        auto five = updates.find("int64 5");
        return five != std::string::npos && updates.find("boolean false", five) != std::string::npos;
    };
    EXPECT_TRUE(eventually(cleared)) << launcher.seen();
    EXPECT_NE(launcher.seen().find("application://com.quilmera.app.desktop"), std::string::npos) << launcher.seen();
    const std::string page_text = "&lt;b&gt;gras&lt;/b&gt; &amp; &lt;a href=&apos;x&apos;&gt;lien&lt;/a&gt;";
    EXPECT_TRUE(eventually([&] {
        std::string seen = watch.seen();
        return seen.find(page_text) != std::string::npos && seen.find("À relancer : Varek") != std::string::npos;
    })) << watch.seen();
    std::string seen = watch.seen();
    EXPECT_NE(seen.find("\"sound-name\""), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"message-new-instant\""), std::string::npos) << seen;
    EXPECT_EQ(test::read_file(home.path() / "Library/Logs/Quilmera/web.log").find("notification non affichée"),
              std::string::npos);
}

TEST(GtkNotifications, NoServerIsLoggedNotFatal) {
    VirtualDisplay display;
    TempDir home;
    GuiApp app(display, {home.path(), {}, false, /*session_bus=*/false});
    ASSERT_TRUE(app.wait_loaded("shell")) << app.stderr_text();
    EXPECT_EQ(app.control({{"permission", nullptr}})["ok"], false);
    EXPECT_EQ(app.control({{"notify", {{"title", "t"}, {"body", "b"}}}})["ok"], true);
    auto log_has_failure = [&] {
        return test::read_file(home.path() / "Library/Logs/Quilmera/web.log").find("[app] notification non affichée") !=
               std::string::npos;
    };
    EXPECT_TRUE(eventually(log_has_failure));
    EXPECT_EQ(app.eval("shell", "return 1 + 1")["ok"], 2);  // still running
}

}  // namespace
}  // namespace quilmera
