// Unread counts: numbers read from page titles, notifications raised by the
// pages, the badges they give and when the user is told.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <sstream>

#include "main/main_window.hpp"
#include "main/page_log_budget.hpp"
#include "main/unread.hpp"
#include "shell_app.hpp"

namespace quilmera {
namespace {

TEST(TitleUnread, TheNumberInTheFirstParentheses) {
    const std::pair<std::string, std::int64_t> cases[] = {
        {"(3) Boîte de réception", 3},
        {"Boîte (1 234)", 1234},
        {"(1\u202F234) messages", 1234},
        {"(1.234)", 1234},
        {"( 12 )", 12},
        {"(\u00A07\u3000)", 7},  // Unicode blanks around it are trimmed
        {"(1\u00A0234)", 0},     // but a no-break space inside is no separator
        {"(+7)", 7},
        {"(-2)", -2},
        {"(+-2)", 0},
        {"(+)", 0},
        {"(-)", 0},
        {"()", 0},
        {"(mot) (3)", 0},
        {"Sans parenthèses", 0},
        {"(3 ouverte", 0},
        {") (5)", 5},
        {"(9223372036854775807)", std::numeric_limits<std::int64_t>::max()},
        {"(9223372036854775808)", 0},
        {"(-9223372036854775808)", std::numeric_limits<std::int64_t>::min()},
        {"(12a)", 0},
        {"(١٢)", 0},  // digits of other scripts are not read
        {"", 0},
    };
    for (const auto& [title, expected] : cases) EXPECT_EQ(title_unread_count(title), expected) << title;
}

class Unread : public test::ShellApp {
protected:
    Unread() : home_env_("HOME", home_.path().c_str()) {
        Service browsing = make_web_service("site", "Site", "https://site.example/", "");
        browsing.browser = true;
        Service chrome;
        chrome.id = "pro";
        chrome.name = "Pro";
        chrome.kind = "chrome";
        set_services({make_web_service("gmail", "Gmail", "https://mail.google.com/", ""),
                      make_web_service("agenda", "Agenda", "https://calendar.google.com/", ""), browsing, chrome});
        open_window();
        for (const char* id : {"gmail", "agenda", "site"}) callbacks_[id] = *platform_.webview_callbacks(id);
    }

    // The page of a service changed its title.
    void title(const std::string& id, const std::string& text) { callbacks_.at(id).on_title_changed(text); }

    Result<json> notify(const std::string& from, const std::string& title, const std::string& body = "") {
        return call("web_notify", {{"title", title}, {"body", body}}, from, "https://" + from + ".example/");
    }

    std::vector<json> notifications() {
        std::vector<json> out;
        for (const auto& r : records("platform", "notify")) out.push_back({r["title"], r["body"], r["sound"]});
        return out;
    }

    std::vector<json> badges() {
        std::vector<json> out;
        for (const auto& r : records("event", "badge")) out.push_back(r["payload"]);
        return out;
    }

    json dock() { return records("platform", "set_badge").empty() ? json("unset") : records("platform", "set_badge").back()["count"]; }

    std::size_t attention() { return records("platform", "request_window_attention").size(); }

    std::string log() { return test::read_file(home_.path() / "Library/Logs/Quilmera/web.log"); }

    test::TempDir home_;
    test::ScopedEnv home_env_;
    std::map<std::string, WebViewCallbacks> callbacks_;
};

TEST_F(Unread, TitleCountsMoveTheBadgesAndNotifyWhenTheyRise) {
    platform_.set_focused_window("");  // the user is in another application
    title("gmail", "Gmail (2)");
    EXPECT_EQ(notifications(), std::vector<json>({{"Gmail", "2 messages non lus", nullptr}}));
    title("gmail", "Gmail (3)");
    EXPECT_EQ(notifications().back(), json({"Gmail", "3 messages non lus", nullptr}));
    EXPECT_EQ(attention(), 2u);
    EXPECT_EQ(records("platform", "request_window_attention")[0]["kind"], "informational");

    platform_.clear_records();
    title("gmail", "Gmail (1)");  // going down: the badges only
    title("gmail", "Gmail (1)");  // unchanged: nothing at all
    EXPECT_EQ(badges(), std::vector<json>({{"gmail", 1}}));
    EXPECT_EQ(dock(), 1);
    EXPECT_TRUE(notifications().empty());
    EXPECT_EQ(attention(), 0u);

    title("agenda", "(1) Agenda");  // from no entry to 1
    EXPECT_EQ(notifications(), std::vector<json>({{"Agenda", "1 message non lu", nullptr}}));
    EXPECT_EQ(dock(), 2);

    // The active service, with the window in front: the badges, no notification.
    platform_.set_focused_window("main");
    set_active("gmail");
    platform_.clear_records();
    title("gmail", "Gmail (8)");
    EXPECT_EQ(badges(), std::vector<json>({{"gmail", 8}}));
    EXPECT_TRUE(notifications().empty());

    // A negative count gives a badge of 0; the log has the total.
    title("gmail", "Gmail (-2)");
    EXPECT_EQ(badges().back(), json({"gmail", 0}));
    title("agenda", "Agenda");
    EXPECT_EQ(dock(), nullptr);
    EXPECT_NE(log().find(" [app] pastille Dock : 0\n"), std::string::npos);

    // A browser-mode page's title is no count.
    platform_.clear_records();
    title("site", "(5) Site");
    EXPECT_TRUE(badges().empty());
    EXPECT_EQ(records("event", "page-title").size(), 1u);
}

TEST_F(Unread, APageThatNotifiesIsNeverNotifiedForItsTitle) {
    platform_.set_focused_window("");
    ASSERT_EQ(*notify("gmail", "Nouveau message", "Bonjour"), nullptr);
    EXPECT_EQ(notifications(), std::vector<json>({{"Nouveau message", "Bonjour", "Glass"}}));
    platform_.clear_records();
    title("gmail", "Gmail (4)");
    EXPECT_EQ(badges(), std::vector<json>({{"gmail", 4}}));
    EXPECT_TRUE(notifications().empty());
}

TEST_F(Unread, WebNotify) {
    platform_.set_focused_window("");
    ASSERT_EQ(*notify("gmail", "  \u00A0 ", "  corps  "), nullptr);
    ASSERT_EQ(*notify("gmail", std::string(150, 'x') + " é", std::string(500, 'y')), nullptr);
    auto posted = notifications();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0], json({"Gmail", "corps", "Glass"}));
    EXPECT_EQ(posted[1][0], std::string(120, 'x'));
    EXPECT_EQ(posted[1][1], std::string(400, 'y'));
    EXPECT_EQ(badges(), std::vector<json>({{"gmail", 1}, {"gmail", 2}}));
    EXPECT_EQ(dock(), 2);
    EXPECT_EQ(attention(), 2u);
    EXPECT_EQ(unread_count(app_, "gmail"), 2);

    // Callers that are not a web service's page, or one in browser mode.
    platform_.clear_records();
    for (const char* caller : {"shell", "site", "pro", "inconnu"}) EXPECT_EQ(*notify(caller, "x"), nullptr);
    EXPECT_TRUE(platform_.records().empty());

    // The user looks at the service: nothing shown, but the page now counts
    // as one that notifies.
    platform_.set_focused_window("main");
    set_active("agenda");
    EXPECT_EQ(*notify("agenda", "vu"), nullptr);
    EXPECT_TRUE(platform_.records().empty());
    // Minimised, the same service's notification is shown and counted.
    platform_.set_minimized("main", true);
    EXPECT_EQ(*notify("agenda", "réduit"), nullptr);
    EXPECT_EQ(notifications(), std::vector<json>({{"réduit", "", "Glass"}}));
    EXPECT_EQ(badges(), std::vector<json>({{"agenda", 1}}));
    EXPECT_EQ(attention(), 0u);  // the window has the focus
    {
        std::lock_guard lock(app_.state().notifying_mutex);
        EXPECT_EQ(app_.state().notifying, (std::set<std::string>{"agenda", "gmail"}));
    }
}

TEST_F(Unread, LookingAtAServiceClearsItsNotificationsButNotItsTitle) {
    platform_.set_focused_window("");
    title("gmail", "Gmail (1)");
    ASSERT_TRUE(notify("gmail", "a").ok());
    ASSERT_TRUE(notify("gmail", "b").ok());
    ASSERT_TRUE(notify("agenda", "c").ok());
    EXPECT_EQ(dock(), 3);

    // Activated while the window is in the back: counts stay.
    platform_.clear_records();
    app_.handle_menu("go:gmail");
    EXPECT_TRUE(badges().empty());

    // The window gets the focus: the active service's notifications go.
    platform_.set_focused_window("main");
    on_main_window_event(app_, WindowEvent::Focused);
    EXPECT_EQ(badges(), std::vector<json>({{"gmail", 1}}));
    EXPECT_EQ(dock(), 2);
    EXPECT_EQ(records("platform", "focus_webview").back()["webview"], "gmail");

    // Activating a service in front clears it; again, nothing more to clear.
    platform_.clear_records();
    app_.handle_menu("go:agenda");
    app_.handle_menu("go:agenda");
    EXPECT_EQ(badges(), std::vector<json>({{"agenda", 0}}));
    EXPECT_EQ(dock(), 1);
    EXPECT_EQ(records("event", "active").size(), 2u);
}

TEST_F(Unread, FloodsShowAFewButCountEveryOneAndKeepTheLogWithinItsBudget) {
    // Titles, notifications and links that may not leave, as fast as a page
    // can make them.
    platform_.set_focused_window("");
    for (int i = 1; i <= 200; ++i) title("gmail", "Gmail (" + std::to_string(i) + ")");
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(notify("agenda", "n" + std::to_string(i)).ok());
    EXPECT_EQ(badges().back(), json({"agenda", 300}));
    EXPECT_EQ(dock(), 500);

    // A few at once, then each service's latest once its turn comes.
    auto shown = [&] {
        std::vector<std::string> titles;
        for (const auto& n : notifications())
            titles.push_back(n[0].get<std::string>() + ": " + n[1].get<std::string>());
        return titles;
    };
    EXPECT_TRUE(wait_until([&] { return shown().size() == 8; })) << json(shown()).dump();
    std::vector<std::string> expected = {"Gmail: 1 message non lu", "Gmail: 2 messages non lus",
                                         "Gmail: 3 messages non lus", "n0: ", "n1: ", "n2: ",
                                         "Gmail: 200 messages non lus", "n299: "};
    auto posted = shown();
    std::sort(posted.begin() + 6, posted.end());  // the two watchers may post in either order
    EXPECT_EQ(posted, expected);

    // Links the page opens, each at a click of the user's, that may not
    // leave: each is refused on the page's link worker.
    auto& agenda = callbacks_.at("agenda");
    for (int i = 0; i < 200; ++i) {
        agenda.on_user_action();
        agenda.on_new_window("ftp://fichiers.example/" + std::to_string(i), true);
    }

    // 500 totals and 200 refusals to log, at most 50 a second for each page;
    // what was left out is told once the flood is over.
    std::map<std::string, int> per_second, refusals_per_second;
    auto told = [&] {
        per_second.clear();
        refusals_per_second.clear();
        long written = 0, ignored = 0;
        std::istringstream lines(log());
        for (std::string line; std::getline(lines, line);) {
            auto second = line.substr(0, line.find(' '));
            bool refusal = line.find(" [app] lien refusé : ftp") != std::string::npos;
            if (refusal || line.find(" [app] pastille Dock : ") != std::string::npos) {
                ++written;
                ++per_second[second];
                refusals_per_second[second] += refusal;
            }
            if (auto at = line.find(" [app] … "); at != std::string::npos) ignored += std::stol(line.substr(at + 11));
        }
        return written + ignored == 700 && ignored > 0;
    };
    EXPECT_TRUE(wait_until(told)) << log();
    for (const auto& [second, count] : per_second) EXPECT_LE(count, 2 * kPageLogLinesPerSecond) << second;
    for (const auto& [second, count] : refusals_per_second) EXPECT_LE(count, kPageLogLinesPerSecond) << second;
}

TEST_F(Unread, HugeTitleCountsDoNotWrapTheTotal) {
    title("gmail", "(9223372036854775807)");
    title("agenda", "(9223372036854775807)");
    EXPECT_EQ(dock(), std::numeric_limits<std::int64_t>::max());
}

TEST_F(Unread, WithoutWindowMainNothingIsShownButCountsAreKept) {
    ASSERT_TRUE(platform_.close_window("main").ok());
    platform_.clear_records();
    title("gmail", "(2)");
    EXPECT_EQ(badges(), std::vector<json>({{"gmail", 2}}));
    EXPECT_TRUE(notifications().empty());
    EXPECT_TRUE(records("platform", "set_badge").empty());
    EXPECT_NE(log().find(" [app] pastille Dock : 2\n"), std::string::npos);
    ASSERT_TRUE(notify("gmail", "sans fenêtre").ok());
    EXPECT_EQ(notifications().size(), 1u);
    EXPECT_EQ(attention(), 0u);
    EXPECT_EQ(unread_count(app_, "gmail"), 2);
}

}  // namespace
}  // namespace quilmera
