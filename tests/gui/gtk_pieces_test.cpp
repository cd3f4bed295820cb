// The engine-free pieces of the GTK platform: the bridge's messages and
// channels, menu shortcuts and roles, and the stand-ins for macOS tools.

#include <gtest/gtest.h>

#include "platform/gtk/bridge_protocol.hpp"
#include "platform/gtk/menu_roles.hpp"
#include "platform/gtk/system_tool_plan.hpp"

namespace quilmera {
namespace {

TEST(BridgeMessage, OnlyTheWebViewsTokenGetsThrough) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string text;
        std::optional<std::string> cmd;  // none: refused
        json args = json::object();
    };
    const Case cases[] = {
        {R"({"token":")" + token + R"(","cmd":"js_log","args":{"msg":"x"}})", "js_log", {{"msg", "x"}}},
        {R"({"token":")" + token + R"(","cmd":"get_services"})", "get_services"},
        {R"({"token":")" + token + R"(","cmd":"get_services","args":null})", "get_services"},
        {R"({"token":")" + token + R"(","cmd":"wa_ingest","args":[1,2]})", "wa_ingest", json::array({1, 2})},
        {R"({"token":"0123456789abcdef0123456789abcdeX","cmd":"js_log"})", std::nullopt},
        {R"({"token":"","cmd":"js_log"})", std::nullopt},
        {R"({"cmd":"js_log"})", std::nullopt},
        {R"({"token":7,"cmd":"js_log"})", std::nullopt},
        {R"({"token":")" + token + R"(","cmd":""})", std::nullopt},
        {R"({"token":")" + token + R"("})", std::nullopt},
        {R"(["js_log"])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = parse_bridge_message(c.text, token);
        ASSERT_EQ(parsed.ok(), c.cmd.has_value()) << c.text;
        if (!parsed) continue;
        EXPECT_EQ(parsed->command, *c.cmd);
        EXPECT_EQ(parsed->args, c.args);
    }
    EXPECT_EQ(parse_bridge_message(cases[4].text, token).error(), "message refusé : jeton absent ou invalide");
    // A web view without a token accepts nothing, not even an empty token.
    EXPECT_FALSE(parse_bridge_message(R"({"token":"","cmd":"js_log"})", "").ok());
}

TEST(BridgeMessage, Replies) {
    EXPECT_EQ(bridge_reply(ordered_json{{"b", 1}, {"a", 2}}), R"({"ok":{"b":1,"a":2}})");  // order kept
    EXPECT_EQ(bridge_reply(ordered_json(nullptr)), R"({"ok":null})");
    EXPECT_EQ(bridge_reply(Err{"Command \"x\" not allowed by ACL"}), R"({"err":"Command \"x\" not allowed by ACL"})");
}

TEST(ChannelTable, GivesEachPagesChannelItsOwnNumber) {
    ChannelTable table;
    json shell{{"onData", "__CHANNEL__:1"}, {"id", 3}, {"text", "__CHANNEL__:x"}};
    json other{{"onData", "__CHANNEL__:1"}};
    table.bind_tokens(shell, "shell");
    table.bind_tokens(other, "whatsapp");
    EXPECT_EQ(shell["text"], "__CHANNEL__:x");  // not a token: left alone
    EXPECT_EQ(shell["id"], 3);
    ASSERT_NE(shell["onData"], other["onData"]);

    auto number = [](const json& args) { return std::stoull(args["onData"].get<std::string>().substr(12)); };
    auto bound = table.find(number(shell));
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->webview, "shell");
    EXPECT_EQ(bound->page_channel, 1u);

    json again{{"onData", "__CHANNEL__:1"}};
    table.bind_tokens(again, "shell");  // the same page channel keeps its number
    EXPECT_EQ(again["onData"], shell["onData"]);

    table.drop_webview("shell");
    EXPECT_FALSE(table.find(number(shell)));
    EXPECT_TRUE(table.find(number(other)));
}

TEST(MenuRoles, AcceleratorsAndPredefinedItems) {
    const std::pair<const char*, const char*> accels[] = {
        {"CmdOrCtrl+Shift+N", "<Primary><Shift>n"}, {"CmdOrCtrl+,", "<Primary>comma"},
        {"CmdOrCtrl+1", "<Primary>1"},              {"CmdOrCtrl+R", "<Primary>r"},
        {"Alt+F4", "<Alt>F4"},                      {"CmdOrCtrl++", "<Primary>plus"},
        {"F11", "F11"},                             {"Hyper+X", ""},
        {"CmdOrCtrl+", ""},                         {"", ""},
    };
    for (const auto& [text, expected] : accels) EXPECT_EQ(gtk_accelerator(text), expected) << text;

    auto select_all = predefined_action("select_all");
    ASSERT_TRUE(select_all);
    EXPECT_EQ(select_all->action, "app.edit");
    EXPECT_EQ(select_all->target, "selectall");
    EXPECT_EQ(predefined_action("SelectAll")->target, "selectall");
    EXPECT_EQ(predefined_action("quit")->accelerator, "<Primary>q");
    EXPECT_FALSE(predefined_action("services"));

    // Texts from the service list show as typed: no mnemonics.
    EXPECT_EQ(menu_label("a_b__c"), "a__b____c");
    EXPECT_EQ(menu_label("<b>x</b>"), "<b>x</b>");
}

TEST(SystemToolPlan, MacosCommandLinesFindTheirStandIns) {
    using K = ToolPlan::Kind;
    struct Case {
        std::vector<std::string> argv;
        K kind;
        std::string target;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {{"open", "https://example.com/a?b=c"}, K::OpenUri, "https://example.com/a?b=c", {}},
        {{"open", "smb://nas/partage"}, K::OpenUri, "smb://nas/partage", {}},
        {{"open", "/home/u/Library/Application Support/x/whatsapp/texte"}, K::OpenPath,
         "/home/u/Library/Application Support/x/whatsapp/texte", {}},
        {{"open", "-a", "/Applications/Visual Studio Code.app"}, K::OpenApp, "/Applications/Visual Studio Code.app", {}},
        {{"open", "-a", "Google Chrome"}, K::StartChrome, "", {}},
        {{"open", "-na", "Google Chrome", "--args", "--profile-directory=Profile 1", "https://x.org/"},
         K::StartChrome, "", {"--profile-directory=Profile 1", "https://x.org/"}},
        {{"pgrep", "-x", "Google Chrome"}, K::Run, "", {"pgrep", "-x", kChromeProcessPattern}},
        {{"osascript", "-e", "tell application \"System Events\""}, K::Unsupported, "", {}},
        {{"osascript", "-e", "tell application \"System Events\" to tell process \"Google Chrome\"\n"
                             "\trepeat with w in windows\n\t\tif name of w ends with \"(L\\\"éa \\\\ x)\" then\n"},
         K::RaiseChromeWindow, "(L\"éa \\ x)", {}},
        {{"osascript", "-e", "tell process \"Google Chrome\"\nif name of w ends with \"(jamais fermé"},
         K::Unsupported, "", {}},
        {{"osascript", "-e", "tell process \"Finder\"\nif name of w ends with \"(Léa)\" then"}, K::Unsupported, "", {}},
        {{"open", "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"}, K::Unsupported, "", {}},
        {{"open"}, K::Unsupported, "", {}},
        {{"open", "-a"}, K::Unsupported, "", {}},
        {{"rm", "-rf", "/"}, K::Unsupported, "", {}},
        {{}, K::Unsupported, "", {}},
    };
    for (const auto& c : cases) {
        auto plan = plan_system_tool(c.argv);
        std::string shown = c.argv.empty() ? "(vide)" : c.argv[0] + " " + (c.argv.size() > 1 ? c.argv[1] : "");
        EXPECT_EQ(plan.kind, c.kind) << shown;
        EXPECT_EQ(plan.target, c.target) << shown;
        EXPECT_EQ(plan.args, c.args) << shown;
        if (c.kind == K::Unsupported) {
            EXPECT_FALSE(plan.error.empty()) << shown;
        }
    }
}

}  // namespace
}  // namespace quilmera
