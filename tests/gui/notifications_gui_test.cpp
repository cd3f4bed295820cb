// Desktop notifications through the real notification path: a server on
// the session bus gets the notification with its sound hint; without any
// bus the failure is logged and the application carries on.

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "support/display.hpp"
#include "support/gui_app.hpp"
#include "support/temp_dir.hpp"

namespace quilmera {
namespace {

using test::GuiApp;
using test::TempDir;
using test::VirtualDisplay;

// Watches the messages of a bus that match a rule while it lives.
class BusWatch {
public:
    BusWatch(const std::string& bus, const char* rule) {
        GError* error = nullptr;
        process_ = GObjectPtr<GSubprocess>::adopt(g_subprocess_new(
            static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error,
            "dbus-monitor", "--address", bus.c_str(), rule, nullptr));
        g_clear_error(&error);
    }
    // What it saw, once stopped.
    std::string stop() {
        if (!process_) return "";
        g_subprocess_send_signal(process_.get(), SIGTERM);
        char* out = nullptr;
        g_subprocess_communicate_utf8(process_.get(), nullptr, nullptr, &out, nullptr, nullptr);
        GCharPtr owned(out);
        return out ? out : "";
    }

private:
    GObjectPtr<GSubprocess> process_;
};

TEST(GtkNotifications, ReachTheServerWithTheirSoundAndTheBadgeReachesTheTaskbar) {
    VirtualDisplay display;
    TempDir home;
    GuiApp app(display, {home.path(), {}, /*notification_server=*/true});
    ASSERT_TRUE(app.wait_loaded("shell")) << app.stderr_text();
    BusWatch watch(app.bus_address(), "interface='org.freedesktop.Notifications',member='Notify'");
    BusWatch launcher(app.bus_address(), "interface='com.canonical.Unity.LauncherEntry',member='Update'");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the monitor is listening

    EXPECT_EQ(app.control({{"permission", nullptr}})["ok"], true);
    EXPECT_EQ(app.control({{"notify", {{"title", "À relancer : Varek"}, {"body", "le devis"}, {"sound", "Glass"}}}})["ok"],
              true);
    // A page's text shows as typed, even where the server reads markup.
    EXPECT_EQ(app.control({{"notify", {{"title", "Page"}, {"body", "<b>gras</b> & <a href='x'>lien</a>"}}}})["ok"], true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(app.control({{"badge", 5}})["ok"], true);
    EXPECT_EQ(app.control({{"badge", nullptr}})["ok"], true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string updates = launcher.stop();
    EXPECT_NE(updates.find("application://com.quilmera.app.desktop"), std::string::npos) << updates;
    auto five = updates.find("int64 5");
    EXPECT_NE(five, std::string::npos) << updates;
    EXPECT_NE(updates.find("boolean false", five), std::string::npos) << updates;  // cleared
    std::string seen = watch.stop();
    EXPECT_NE(seen.find("À relancer : Varek"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"sound-name\""), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"message-new-instant\""), std::string::npos) << seen;
    EXPECT_NE(seen.find("&lt;b&gt;gras&lt;/b&gt; &amp; &lt;a href=&apos;x&apos;&gt;lien&lt;/a&gt;"), std::string::npos) << seen;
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
    for (int i = 0; i < 50 && !log_has_failure(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(log_has_failure());
    EXPECT_EQ(app.eval("shell", "return 1 + 1")["ok"], 2);  // still running
}

}  // namespace
}  // namespace quilmera
