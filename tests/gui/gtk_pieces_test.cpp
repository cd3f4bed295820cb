// The engine-free pieces of the GTK platform: the bridge's messages and
// channels, menu shortcuts and roles, and the stand-ins for macOS tools.

#include <gtest/gtest.h>

#include "context/access_table.hpp"
#include "platform/channel_token.hpp"
#include "platform/gtk/bridge_protocol.hpp"
#include "platform/gtk/menu_roles.hpp"
#include "platform/gtk/system_tool_plan.hpp"
#include "support/hostile_messages.hpp"

namespace quilmera {
namespace {

const BridgeTokens kTokens{"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210"};

TEST(BridgeMessage, OnlyTheWebViewsTokensGetThrough) {
    const std::string& token = kTokens.local;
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
        auto parsed = parse_bridge_message(c.text, kTokens);
        ASSERT_EQ(parsed.ok(), c.cmd.has_value()) << c.text;
        if (!parsed) continue;
        EXPECT_EQ(parsed->command, *c.cmd);
        EXPECT_EQ(parsed->args, c.args);
        EXPECT_TRUE(parsed->local);
    }
    EXPECT_EQ(parse_bridge_message(cases[4].text, kTokens).error(), "message refusé : jeton absent ou invalide");
    // Text that does not parse is said to be unreadable, not a token fault.
    EXPECT_TRUE(parse_bridge_message("not json", kTokens).error().starts_with("message illisible : "));
    // The remote token reads as a remote document's; a web view without
    // tokens accepts nothing, not even an empty token.
    auto remote = parse_bridge_message(R"({"token":")" + kTokens.remote + R"(","cmd":"js_log"})", kTokens);
    ASSERT_TRUE(remote.ok());
    EXPECT_FALSE(remote->local);
    EXPECT_FALSE(parse_bridge_message(R"({"token":"","cmd":"js_log"})", BridgeTokens{}).ok());
}

// The table of hostile messages, read as the bridge reads them and then
// checked for admission as the bridge has it checked.
TEST(BridgeMessage, HostileMessagesAreReadOrRefusedWithAClearText) {
    auto access = AccessTable::resolve();
    for (const auto& message : test::hostile_messages()) {
        SCOPED_TRACE(message.name);
        std::string token = message.sender == test::Sender::AppPage      ? kTokens.local
                            : message.sender == test::Sender::RemotePage ? kTokens.remote
                                                                         : "00000000000000000000000000000000";
        auto request = parse_bridge_message(test::bridge_text(message, token), kTokens);
        if (!request) {
            ASSERT_FALSE(message.refusal.empty()) << request.error();
            EXPECT_NE(request.error().find(message.refusal), std::string::npos) << request.error();
            continue;
        }
        EXPECT_EQ(request->local, message.sender == test::Sender::AppPage);
        Caller caller{"main", message.webview,
                      message.url_when_handled.empty() ? message.url : message.url_when_handled, request->local};
        auto refusal = access.check(request->command, caller);
        EXPECT_EQ(refusal.value_or(""), message.refusal);
    }
    // Channel tokens in arguments are left as the page wrote them: the
    // bridge binds no channel, whatever the arguments hold.
    auto flood = parse_bridge_message(
        R"({"token":")" + kTokens.remote + R"(","cmd":"web_debug","args":)" + test::channel_flood_args(3) + "}", kTokens);
    ASSERT_TRUE(flood.ok());
    EXPECT_EQ(flood->args["c2"], "__CHANNEL__:3");
}

TEST(BridgeMessage, Replies) {
    EXPECT_EQ(bridge_reply(ordered_json{{"b", 1}, {"a", 2}}), R"({"ok":{"b":1,"a":2}})");  // order kept
    EXPECT_EQ(bridge_reply(ordered_json(nullptr)), R"({"ok":null})");
    EXPECT_EQ(bridge_reply(Err{"Command \"x\" not allowed by ACL"}), R"({"err":"Command \"x\" not allowed by ACL"})");
}

TEST(ChannelTable, GivesEachPagesChannelItsOwnNumberUpToTheBound) {
    ChannelTable table;
    auto shell = table.bind("shell", 1);
    auto other = table.bind("whatsapp", 1);
    ASSERT_TRUE(shell.ok() && other.ok());
    EXPECT_NE(*shell, *other);
    auto bound = table.find(*shell);
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->webview, "shell");
    EXPECT_EQ(bound->page_channel, 1u);
    EXPECT_EQ(*table.bind("shell", 1), *shell);  // the same page channel keeps its number

    // One page holds at most the bound; asking again for one it holds still
    // answers, and another page is not held back.
    for (std::uint64_t page = 2; page <= kMaxChannelsPerWebView; ++page) ASSERT_TRUE(table.bind("shell", page).ok());
    EXPECT_EQ(table.bind("shell", kMaxChannelsPerWebView + 1).error(),
              "trop de canaux ouverts par cette page (256 au plus)");
    EXPECT_EQ(*table.bind("shell", 1), *shell);
    EXPECT_TRUE(table.bind("whatsapp", 2).ok());

    // A new document starts afresh.
    table.drop_webview("shell");
    EXPECT_FALSE(table.find(*shell));
    EXPECT_TRUE(table.find(*other));
    EXPECT_TRUE(table.bind("shell", kMaxChannelsPerWebView + 1).ok());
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
