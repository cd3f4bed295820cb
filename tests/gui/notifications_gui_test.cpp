// Desktop notifications through the real notification path: a server on
// the session bus gets the notification with its sound hint; without any
// bus the failure is logged and the application carries on; the follow-up
// reminders reach the desktop every one, once, even after it refused them.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "support/bus_watch.hpp"
#include "support/display.hpp"
#include "support/followup_store.hpp"
#include "support/gui_app.hpp"
#include "support/notification_server.hpp"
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

// Fifty items due at the same minute before the start: the desktop refuses
// them at first (no server yet, then one that fails), and takes them at a
// later tick; six more that fall due while the application runs follow.
// The test asks for the ticks it needs, many of them and beside the
// ticker's own, rather than waiting 10 s for each.
TEST(GtkNotifications, EveryDueReminderReachesTheDesktopOnceAndNoneRefusedIsMarkedShown) {
    VirtualDisplay display;
    TempDir home;
    const std::string due = test::utc_day(-1) + "T09:00";
    auto items = [&](int from, int to, const char* type, const char* who) {
        std::string rows;
        for (int id = from; id <= to; ++id)
            rows += fmt::format("{}({}, '{}', '{} {}', 'Appeler', '{}')", id == from ? "" : ",", id, type, who, id, due);
        return "INSERT INTO suivis(id, type, contact, quoi, echeance) VALUES" + rows;
    };
    test::write_store(home.path(), items(1, 50, "rappel", "Client"));
    const auto started = std::chrono::steady_clock::now();
    GuiApp app(display, {home.path(), test::page_env()});
    ASSERT_TRUE(app.wait_loaded("shell")) << app.stderr_text();
    test::NotificationServer desktop(app.bus_address(), /*refusing=*/true);
    auto shown = [&](int count) {
        return test::store_value(home.path(), "SELECT CAST(count(*) AS TEXT) FROM suivis WHERE notifie=1") == std::to_string(count);
    };
    // One tick, answered once it has run: what it handed the desktop may
    // still be on its way.
    auto tick = [&] { return test::answer_value(app.control({{"tick", nullptr}})) == true; };
    // Ticks until `done` holds.
    auto tick_until = [&](const std::function<bool()>& done) {
        return eventually([&] { return done() || (tick() && done()); }, std::chrono::seconds(60));
    };

    ASSERT_TRUE(tick_until([&] { return desktop.refused() >= 50; })) << desktop.refused();
    EXPECT_TRUE(shown(0));
    desktop.refuse(false);
    ASSERT_TRUE(tick_until([&] { return shown(50); })) << desktop.taken().size();
    test::store_exec(home.path(), items(51, 56, "relance", "Fournisseur"));
    ASSERT_TRUE(tick_until([&] { return shown(56); })) << desktop.taken().size();

    // Two ticks after the last mark show nothing again. The desktop gets
    // its notifications one after another: once one sent after the ticks
    // has reached it, so has whatever they handed it.
    ASSERT_TRUE(tick());
    ASSERT_TRUE(tick());
    ASSERT_EQ(test::answer_value(app.control({{"notify", {{"title", "fin"}, {"body", ""}}}})), true);
    ASSERT_TRUE(eventually([&] {
        auto taken = desktop.taken();
        return !taken.empty() && taken.back() == "fin";
    })) << desktop.taken().size();
    std::vector<std::string> expected{"fin"};
    for (int id = 1; id <= 56; ++id)
        expected.push_back(id <= 50 ? fmt::format("Rappel : Client {}", id) : fmt::format("À relancer : Fournisseur {}", id));
    auto taken = desktop.taken();
    std::sort(expected.begin(), expected.end());
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, expected);

    // The refusals were told, one line a minute at most; the guard against a
    // page's flood left the reminders alone.
    auto log = test::web_log(home.path());
    std::size_t lines = 0;
    for (auto at = log.find(" rappel(s) non affiché(s) : "); at != std::string::npos;
         at = log.find(" rappel(s) non affiché(s) : ", at + 1))
        ++lines;
    auto minutes = std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(lines, 1u) << log;
    EXPECT_LE(lines, 1u + static_cast<std::size_t>(minutes)) << log;
    EXPECT_EQ(log.find("trop à la fois"), std::string::npos) << log;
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
