// Start-up through the headless host: window "main" with the shell page and
// the service web views, and what the window's events do.

#include <gtest/gtest.h>

#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

namespace quilmera {
namespace {

using test::run_host;
using test::TempDir;

// Five services are written and four inputs are sent. Only the two "web" services with a usable
// address get a web view, after the shell page, and each window event has a distinct effect on the
// platform records.
TEST(StartupHost, OpensWindowMainWithItsWebViewsAndFollowsItsEvents) {
    TempDir home;
    auto data = test::data_folder(home.path());
    test::write_file(data / "services.json", R"([
      {"id":"gmail","name":"Gmail","kind":"web","url":"https://mail.google.com/"},
      {"id":"cassé","name":"Cassé","kind":"web","url":"pas une adresse"},
      {"id":"pro","name":"Pro","kind":"chrome","profile":"Profile 1"},
      {"id":"notes","name":"Notes","kind":"app","app":"Notes"},
      {"id":"site","name":"Site","kind":"web","url":"https://site.example/","browser":true}
    ])");
    auto run = run_host(home.path(), {
        {{"id", 1}, {"window_event", "resized"}},
        {{"id", 2}, {"window_event", "focused"}},
        {{"id", 3}, {"window_event", "close_requested"}},
        {{"id", 4}, {"cmd", "browser_nav"}, {"args", {{"id", "site"}, {"action", "go"}, {"url", "exemple.fr"}}}},
    });
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    EXPECT_NE(run.stderr_text.find("service cassé: adresse invalide\n"), std::string::npos) << run.stderr_text;

    // Exactly one window is created, with a 1400 by 900 default size and an 800 by 500 minimum.
    auto window = run.of_kind("platform", "create_window");
    ASSERT_EQ(window.size(), 1u);
    EXPECT_EQ(window[0]["window"], "main");
    EXPECT_EQ(window[0]["title"], "Quilmera");
    EXPECT_EQ(window[0]["width"], 1400);
    EXPECT_EQ(window[0]["height"], 900);
    EXPECT_EQ(window[0]["min_width"], 800);
    EXPECT_EQ(window[0]["min_height"], 500);

    std::vector<std::string> views;
    for (const auto& v : run.of_kind("platform", "create_webview")) views.push_back(v["webview"]);
    EXPECT_EQ(views, (std::vector<std::string>{"shell", "gmail", "site"}));
    // The shell page is the first view created. It covers the whole 1400 by 900 window from the
    // origin and follows the window's size on its own.
    auto shell = run.of_kind("platform", "create_webview")[0];
    EXPECT_EQ(shell["url"], "index.html");
    EXPECT_EQ(shell["auto_resize"], true);
    EXPECT_EQ(shell["bounds"], json({{"x", 0}, {"y", 0}, {"width", 1400}, {"height", 900}}));

    // Then the shell page has the focus, and notifications were asked for.
    int focus = run.index_of({{"platform", "focus_webview"}, {"webview", "shell"}});
    int asked = run.index_of({{"platform", "request_notification_permission"}});
    // The shell focus must come after the last web view is created, and the notification request
    // after that focus.
    EXPECT_GT(focus, run.index_of(run.of_kind("platform", "create_webview").back()));
    EXPECT_GT(asked, focus);
    // The outcome of the permission request is written to the web log.
    auto log = test::read_file(home.path() / "Library/Logs/Quilmera/web.log");
    EXPECT_NE(log.find(" [app] autorisation notifications/pastilles : true\n"), std::string::npos);

    // Resized: every web service parked (the home view is active); focused:
    // the shell page; close: hidden, not closed.
    auto bounds = run.of_kind("platform", "set_webview_bounds");
    // Only the resize produces bounds, one record for each of the two web views. Both are pushed
    // to x = -21400 with width 1328. The second starts 40 lower (y 40) and is 40 shorter (860), so
    // its bottom edge is still at 900.
    ASSERT_EQ(bounds.size(), 2u);
    EXPECT_EQ(bounds[0]["bounds"], json({{"x", -21400}, {"y", 0}, {"width", 1328}, {"height", 900}}));
    EXPECT_EQ(bounds[1]["bounds"], json({{"x", -21400}, {"y", 40}, {"width", 1328}, {"height", 860}}));
    // The three focus records are the start-up shell focus, the "focused" event's shell focus, and
    // finally the "site" focus from browser_nav.
    EXPECT_EQ(run.of_kind("platform", "focus_webview").back()["webview"], "site");  // browser_nav's focus
    EXPECT_EQ(run.of_kind("platform", "focus_webview").size(), 3u);
    // close_requested hides the window and never closes it.
    EXPECT_EQ(run.of_kind("platform", "hide_window").size(), 1u);
    EXPECT_TRUE(run.of_kind("platform", "close_window").empty());
    EXPECT_EQ(run.of_kind("platform", "navigate_webview").back()["url"], "https://exemple.fr");
}

}  // namespace
}  // namespace quilmera
