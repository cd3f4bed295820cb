// Activating Chrome profiles and applications: what is started, the search
// for the profile's window, and the accessibility dialog shown once.

#include <gtest/gtest.h>

#include "main/activation.hpp"
#include "main/chrome_window.hpp"
#include "shell_app.hpp"

namespace quilmera {
namespace {

// The suffix drops double quotes and wraps the name in parentheses: "Léa \"pro\"" gives "(Léa
// pro)". An empty or quotes-only name gives "()".
TEST(ChromeWindow, SuffixAndScript) {
    EXPECT_EQ(chrome_window_suffix("Léa \"pro\""), "(Léa pro)");
    EXPECT_EQ(chrome_window_suffix(""), "()");
    EXPECT_EQ(chrome_window_suffix("\"\""), "()");

    // Backslashes in the suffix are doubled inside the script, and no "{}" placeholder may remain.
    // The script returns "ok" after raising a matching window and "none" when no window matches.
    std::string script = chrome_raise_script("(C:\\dossier)");
    EXPECT_TRUE(script.starts_with("tell application \"System Events\" to tell process \"Google Chrome\"\n")) << script;
    EXPECT_NE(script.find("\t\tif name of w ends with \"(C:\\\\dossier)\" then\n"), std::string::npos) << script;
    EXPECT_NE(script.find("perform action \"AXRaise\" of w"), std::string::npos);
    EXPECT_NE(script.find("return \"ok\""), std::string::npos);
    EXPECT_NE(script.find("return \"none\""), std::string::npos);
    EXPECT_EQ(script.find("{}"), std::string::npos);
}

// Each test starts with three services (one web, one Chrome profile, one application) and an open
// window.
class Activation : public test::ShellApp {
protected:
    Activation() {
        Service chrome;
        chrome.id = "pro";
        chrome.name = "Pro";
        chrome.kind = "chrome";
        chrome.profile = "Profile 1";
        chrome.profile_name = "Léa \"pro\"";
        Service notes;
        notes.id = "notes";
        notes.name = "Notes";
        notes.kind = "app";
        notes.app = "/Applications/Notes.app";
        set_services({make_web_service("gmail", "Gmail", "https://mail.google.com/", ""), chrome, notes});
        open_window();
    }

    // These are the argument lists expected when Chrome opens the profile as a new instance, and
    // when Chrome is checked for with an exact-name process match.
    const json kOpenProfile = {"open", "-na", "Google Chrome", "--args", "--profile-directory=Profile 1"};
    const json kPgrep = {"pgrep", "-x", "Google Chrome"};
};

TEST_F(Activation, AnApplicationIsStartedEachTimeAndTheViewStays) {
    app_.handle_menu("go:notes");
    // Both the menu item and show_service run "open -a" for the application, once each. The extra
    // key "autre" is accepted. No "active" event is sent and the active view stays "claude".
    EXPECT_EQ(*call("show_service", {{"id", "notes"}, {"autre", 1}}), nullptr);
    EXPECT_EQ(tools(), std::vector<json>(2, json({"open", "-a", "/Applications/Notes.app"})));
    EXPECT_TRUE(records("event", "active").empty());
    EXPECT_EQ(active(), "claude");
}

TEST_F(Activation, ShowServiceActivatesPanesAndWebServices) {
    EXPECT_EQ(*call("show_service", {{"id", "gmail"}}), nullptr);
    EXPECT_EQ(active(), "gmail");
    // An unknown id answers null but emits no "active" event; "suivi" does. Focus goes back to the
    // shell page.
    EXPECT_EQ(*call("show_service", {{"id", "inconnu"}}), nullptr);
    EXPECT_EQ(*call("show_service", {{"id", "suivi"}}), nullptr);
    std::vector<json> shown;
    for (const auto& r : records("event", "active")) shown.push_back(r["payload"]);
    EXPECT_EQ(shown, (std::vector<json>{"gmail", "suivi"}));
    EXPECT_EQ(records("platform", "focus_webview").back()["webview"], "shell");
    EXPECT_EQ(call("show_service", json::object()).error(),
              "invalid args `id` for command `show_service`: command show_service missing required key id");
}

TEST_F(Activation, ChromeNotRunningOpensTheProfileWithoutAnyScript) {
    // The activation runs on a thread of its own.
    EXPECT_EQ(*call("show_service", {{"id", "pro"}}), nullptr);
    // show_service answers before the activation's tools run, so the test polls until both have
    // been recorded.
    ASSERT_TRUE(wait_until([&] { return tools().size() == 2; }));
    // Only pgrep and the profile opening run here. No osascript is used.
    EXPECT_EQ(tools(), (std::vector<json>{kPgrep, kOpenProfile}));
    EXPECT_TRUE(records("event", "active").empty());
}

TEST_F(Activation, ChromeRunningRaisesTheProfilesWindowOrOpensIt) {
    // pgrep prints a pid, so Chrome counts as running. The reply " ok\n" still counts as success
    // despite its spaces, since only two tools run.
    platform_.set_tool_output("pgrep", {0, "1234\n", ""});
    platform_.set_tool_output("osascript", {0, " ok\n", ""});
    raise_chrome_window(app_, *find_service(app_, "pro"));
    auto run = tools();
    ASSERT_EQ(run.size(), 2u);
    EXPECT_EQ(run[1][0], "osascript");
    EXPECT_EQ(run[1][1], "-e");
    EXPECT_NE(run[1][2].get<std::string>().find("ends with \"(Léa pro)\" then"), std::string::npos);

    // Records are cleared between the two cases. A "none" reply ends with the profile being
    // opened, and no dialog is shown.
    platform_.clear_records();
    platform_.set_tool_output("osascript", {0, "none\n", ""});
    raise_chrome_window(app_, *find_service(app_, "pro"));
    EXPECT_EQ(tools().back(), kOpenProfile);
    EXPECT_TRUE(records("platform", "message_dialog").empty());
}

TEST_F(Activation, ScriptingRefusedBringsChromeForwardAndAsksOnce) {
    // pgrep succeeds, but osascript fails with an assistive-access error. Each raise runs three
    // tools, the third bringing Chrome forward with "open -a". The dialog is shown on the first
    // raise only.
    platform_.set_tool_output("pgrep", {0, "", ""});
    platform_.set_tool_output("osascript", {1, "", "not allowed assistive access"});
    raise_chrome_window(app_, *find_service(app_, "pro"));
    raise_chrome_window(app_, *find_service(app_, "pro"));
    const json front = {"open", "-a", "Google Chrome"};
    auto run = tools();
    ASSERT_EQ(run.size(), 6u);
    EXPECT_EQ(run[2], front);
    EXPECT_EQ(run[5], front);
    auto dialogs = records("platform", "message_dialog");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]["title"], "Autorisation nécessaire");
    EXPECT_EQ(dialogs[0]["kind"], "info");
    EXPECT_EQ(dialogs[0]["buttons"], json({"Ouvrir les réglages", "Plus tard"}));
    EXPECT_NE(dialogs[0]["message"].get<std::string>().find("Accessibilité"), std::string::npos);

    // "Plus tard" does nothing; the settings button opens the settings page.
    platform_.clear_records();
    // Answering "Plus tard" finishes the dialog's thread without running any tool.
    ASSERT_TRUE(platform_.answer_dialog("Plus tard"));
    platform_.join_dialog_threads();
    EXPECT_TRUE(tools().empty());
    // Only the settings button opens the accessibility settings URL. No answer (nullopt) does
    // nothing.
    open_accessibility_settings(app_, "Ouvrir les réglages");
    open_accessibility_settings(app_, std::nullopt);
    EXPECT_EQ(tools(), std::vector<json>({{"open", std::string(kAccessibilitySettingsUrl)}}));
}

}  // namespace
}  // namespace quilmera
