// Desktop notifications through the real notification path: a server on
// the session bus gets the notification with its sound hint; without any
// bus the failure is logged and the application carries on.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

#include "support/display.hpp"
#include "support/gui_app.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace quilmera {
namespace {

using test::eventually;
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
        if (process_) reader_ = std::thread([this] { read(); });
    }
    ~BusWatch() {
        if (process_) g_subprocess_force_exit(process_.get());
        if (reader_.joinable()) reader_.join();
    }
    BusWatch(const BusWatch&) = delete;
    BusWatch& operator=(const BusWatch&) = delete;

    // Once a monitor, it gives up its own name on the bus.
    bool listening() {
        return eventually([&] { return seen().find("member=NameLost") != std::string::npos; });
    }
    // What it has printed so far.
    std::string seen() {
        std::lock_guard lock(mutex_);
        return out_;
    }

private:
    void read() {
        auto in = GObjectPtr<GDataInputStream>::adopt(g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_.get())));
        while (char* line = g_data_input_stream_read_line_utf8(in.get(), nullptr, nullptr, nullptr)) {
            GCharPtr owned(line);
            std::lock_guard lock(mutex_);
            out_ += line;
            out_ += '\n';
        }
    }

    GObjectPtr<GSubprocess> process_;
    std::thread reader_;
    std::mutex mutex_;
    std::string out_;
};

// Whether `name` has an owner on the bus at `address`, once it has one.
bool wait_for_owner(const std::string& address, const char* name) {
    GError* error = nullptr;
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    g_clear_error(&error);
    if (!bus) return false;
    return eventually([&] {
        std::unique_ptr<GVariant, decltype(&g_variant_unref)> reply(
            g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                                        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr),
            g_variant_unref);
        gboolean owned = FALSE;
        if (reply) g_variant_get(reply.get(), "(b)", &owned);
        return owned == TRUE;
    });
}

TEST(GtkNotifications, ReachTheServerWithTheirSoundAndTheBadgeReachesTheTaskbar) {
    VirtualDisplay display;
    TempDir home;
    GuiApp app(display, {home.path(), {}, /*notification_server=*/true});
    ASSERT_TRUE(app.wait_loaded("shell")) << app.stderr_text();
    // The server starts beside the application and may come after its page:
    // asked before it holds its name, the application rightly finds none.
    ASSERT_TRUE(wait_for_owner(app.bus_address(), "org.freedesktop.Notifications"));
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
