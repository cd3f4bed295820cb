// The engine-free pieces of the GTK platform: the bridge's messages and
// channels, menu shortcuts and roles, and the stand-ins for macOS tools.

#include <gtest/gtest.h>

#include "context/access_table.hpp"
#include "context/page_message_limits.hpp"
#include "platform/channel_token.hpp"
#include "platform/gtk/bridge_protocol.hpp"
#include "platform/gtk/menu_roles.hpp"
#include "platform/gtk/system_tool_plan.hpp"
#include "support/commands.hpp"
#include "support/hostile_messages.hpp"

namespace quilmera {
namespace {

// Checks, with fixed inputs and no web engine, how the GTK platform reads and answers page
// messages and maps menus and macOS tools. parse_bridge_message first matches a text's token head
// against kTokens, which names the sender kind, then checks the size for the sending view, then
// reads the command and args. sender_address and AccessTable::check then decide what that sender
// may run, and bridge_reply shapes the answer. ChannelTable numbers page channels for each web
// view. gtk_accelerator, predefined_action and menu_label turn menu descriptions into GTK terms,
// and plan_system_tool turns a macOS command line into a plan kind.
const BridgeTokens kTokens{"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210",
                           "00112233445566778899aabbccddeeff"};

// Builds the exact head a page writes, {"token":"<token>", and leaves the rest to the caller, so
// with_token(t, "}") is a message with a token and no cmd.
std::string with_token(const std::string& token, const std::string& rest) {
    return R"({"token":")" + token + "\"" + rest;
}

TEST(BridgeMessage, TheTokenIsReadFirstAndAloneThenTheRest) {
    const std::string& token = kTokens.local;
    // An empty cmd means the text must be refused. args defaults to an empty object, which is what
    // both a missing args and "args":null must parse to.
    struct Case {
        std::string text;
        std::optional<std::string> cmd;  // none: refused
        json args = json::object();
    };
    // The refused texts cover a token differing in its last character, an empty, missing or
    // non-string token, an empty or missing cmd, a non-object text, and tokens moved after cmd,
    // preceded by a space, or one character longer or shorter.
    const Case cases[] = {
        {with_token(token, R"(,"cmd":"js_log","args":{"msg":"x"}})"), "js_log", {{"msg", "x"}}},
        {with_token(token, R"(,"cmd":"get_services"})"), "get_services"},
        {with_token(token, R"(,"cmd":"get_services","args":null})"), "get_services"},
        {with_token(token, R"(,"cmd":"wa_ingest","args":[1,2]})"), "wa_ingest", json::array({1, 2})},
        {R"({"token":"0123456789abcdef0123456789abcdeX","cmd":"js_log"})", std::nullopt},
        {R"({"token":"","cmd":"js_log"})", std::nullopt},
        {R"({"cmd":"js_log"})", std::nullopt},
        {R"({"token":7,"cmd":"js_log"})", std::nullopt},
        {with_token(token, R"(,"cmd":""})"), std::nullopt},
        {with_token(token, "}"), std::nullopt},
        {R"(["js_log"])", std::nullopt},
        {"not json", std::nullopt},
        // The token where the page API writes it, exactly so, or not at all.
        {R"({"cmd":"js_log","token":")" + token + R"("})", std::nullopt},
        {R"({ "token":")" + token + R"(","cmd":"js_log"})", std::nullopt},
        {R"({"token":")" + token + R"(0","cmd":"js_log"})", std::nullopt},
        {R"({"token":")" + token.substr(0, 31) + R"(","cmd":"js_log"})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = parse_bridge_message(c.text, kTokens, kPageMessageLimit);
        // This is an ASSERT because the lines after it dereference parsed.
        ASSERT_EQ(parsed.ok(), c.cmd.has_value()) << c.text;
        if (!parsed) continue;
        EXPECT_EQ(parsed->command, *c.cmd);
        EXPECT_EQ(parsed->args, c.args);
        // Every case uses the local token, so every accepted message must name the app page as its
        // sender.
        EXPECT_EQ(parsed->sender, SenderKind::AppPage);
    }
    // Without the token nothing is read: text that does not parse is
    // refused for its token; with it, it is said to be unreadable.
    for (const char* text : {R"({"token":"0123456789abcdef0123456789abcdeX","cmd":"js_log"})", "not json", "["})
        EXPECT_EQ(parse_bridge_message(text, kTokens, kPageMessageLimit).error(), kNoTokenText) << text;
    // ",}" after a known token is broken JSON. Because the token was already recognised, the error
    // says the text is unreadable rather than giving kNoTokenText.
    EXPECT_TRUE(parse_bridge_message(with_token(token, ",}"), kTokens, kPageMessageLimit)
                    .error()
                    .starts_with("message illisible : "));
    EXPECT_EQ(parse_bridge_message(with_token(token, "}"), kTokens, kPageMessageLimit).error(),
              "message invalide : nom de commande absent");
    // Each token says its kind of document; a web view without tokens
    // accepts nothing, not even an empty token.
    EXPECT_EQ(sender_of(with_token(kTokens.remote, ""), kTokens), SenderKind::HttpsPage);
    EXPECT_EQ(sender_of(with_token(kTokens.other, ""), kTokens), SenderKind::OtherPage);
    // With no tokens configured, an empty token in the text must still not match.
    EXPECT_EQ(sender_of(R"({"token":"","cmd":"js_log"})", BridgeTokens{}), SenderKind::Unknown);

    // The size, by the limit of the sending web view, once the token is
    // known: a text without it is refused for that, however large.
    const std::string rest = R"(,"cmd":"web_debug","args":{"msg":")";
    // Fills the text to exactly kPageMessageLimit bytes. With a head of H bytes, it adds limit − H
    // − 3 x's and the three closing characters "}}, for a total of H + (limit − H − 3) + 3 =
    // limit.
    std::string at_limit = with_token(kTokens.remote, rest);
    at_limit += std::string(kPageMessageLimit - at_limit.size() - 3, 'x') + "\"}}";
    ASSERT_EQ(at_limit.size(), kPageMessageLimit);
    EXPECT_TRUE(parse_bridge_message(at_limit, kTokens, kPageMessageLimit).ok());
    std::string over = at_limit;
    // One more x inserted before the closing "}} keeps the JSON valid, so only the size check can
    // refuse this text.
    over.insert(over.size() - 3, "x");
    EXPECT_EQ(parse_bridge_message(over, kTokens, kPageMessageLimit).error(),
              "message refusé : trop volumineux (au plus 1 Mo)");
    // The same text passes under the WhatsApp limit, so that limit is the larger one.
    EXPECT_TRUE(parse_bridge_message(over, kTokens, kWhatsAppMessageLimit).ok());
    // Cutting off the first kMessageHeadLength bytes removes the token head, so a text that is
    // still oversized is refused for its token and not for its size.
    EXPECT_EQ(parse_bridge_message(over.substr(kMessageHeadLength), kTokens, kPageMessageLimit).error(), kNoTokenText);
    // Only the WhatsApp page sends voice notes.
    EXPECT_EQ(page_message_limit("whatsapp", true), kWhatsAppMessageLimit);
    // Only the pair ("whatsapp", true) gets the larger limit. Another flag or another view gets
    // the page limit.
    EXPECT_EQ(page_message_limit("whatsapp", false), kPageMessageLimit);
    EXPECT_EQ(page_message_limit("site", true), kPageMessageLimit);
    EXPECT_EQ(page_message_limit("shell", false), kPageMessageLimit);
}

TEST(BridgeMessage, TheSendersAddressIsItsOwnDocuments) {
    struct Case {
        SenderKind sender;
        std::string committed;
        std::string address;
    };
    const Case cases[] = {
        {SenderKind::AppPage, "quilmera://localhost/index.html", "quilmera://localhost/index.html"},
        {SenderKind::HttpsPage, "https://site.example/a", "https://site.example/a"},
        {SenderKind::OtherPage, "http://site.example/a", "http://site.example/a"},
        {SenderKind::OtherPage, "data:text/html,x", "data:text/html,x"},
        // The view has committed another kind of document since the message
        // left: the sender's address is unknown.
        {SenderKind::OtherPage, "https://site.example/b", ""},
        {SenderKind::OtherPage, "quilmera://localhost/index.html", ""},
        {SenderKind::HttpsPage, "http://site.example/b", ""},
        {SenderKind::HttpsPage, "", ""},
        {SenderKind::AppPage, "https://site.example/", ""},
        {SenderKind::Unknown, "https://site.example/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sender_address(c.sender, c.committed), c.address) << c.committed;
}

// The table of hostile messages, read as the bridge reads them and then
// checked for admission as the bridge has it checked.
TEST(BridgeMessage, HostileMessagesAreReadOrRefusedWithAClearText) {
    auto access = AccessTable::resolve(test::command_grants());
    for (const auto& message : test::hostile_messages()) {
        SCOPED_TRACE(message.name);
        // The token follows the message's sender, as the bridge would see it from that kind of
        // page.
        std::string token = message.sender == test::Sender::AppPage      ? kTokens.local
                            : message.sender == test::Sender::RemotePage ? kTokens.remote
                            : message.sender == test::Sender::HttpPage   ? kTokens.other
                                                                         : "00000000000000000000000000000000";
        std::string text = test::bridge_text(message, token);
        auto request = parse_bridge_message(
            text, kTokens, page_message_limit(message.webview, message.sender == test::Sender::RemotePage));
        // A parse refusal is expected only where the table gives a refusal text, and that text
        // need only appear somewhere in the error.
        if (!request) {
            ASSERT_FALSE(message.refusal.empty()) << request.error();
            EXPECT_NE(request.error().find(message.refusal), std::string::npos) << request.error();
            continue;
        }
        // When url_when_handled is set, it stands for the view committing another document after
        // the message left, so sender_address may return an empty address. The last field is true
        // only for the app page.
        Caller caller{"main", message.webview,
                      sender_address(request->sender,
                                     message.url_when_handled.empty() ? message.url : message.url_when_handled),
                      request->sender == SenderKind::AppPage};
        auto refusal = access.check(request->command, caller);
        // check gives the refusal text or nothing. Nothing compares as "", which matches a message
        // the table allows.
        EXPECT_EQ(refusal.value_or(""), message.refusal);
    }
    // Channel tokens in arguments are left as the page wrote them: the
    // bridge binds no channel, whatever the arguments hold.
    auto flood = parse_bridge_message(with_token(kTokens.remote, R"(,"cmd":"web_debug","args":)") +
                                          test::channel_flood_args(3) + "}",
                                      kTokens, kPageMessageLimit);
    ASSERT_TRUE(flood.ok());
    // The channel marker stays a plain string in args; parsing binds nothing.
    EXPECT_EQ(flood->args["c2"], "__CHANNEL__:3");
}

TEST(BridgeMessage, Replies) {
    // ordered_json keeps insertion order, so "b" is written before "a".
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
    // bind is idempotent for a (web view, page channel) pair, while different web views get
    // different numbers.
    EXPECT_EQ(*table.bind("shell", 1), *shell);  // the same page channel keeps its number

    // One page holds at most the bound; asking again for one it holds still
    // answers, and another page is not held back.
    for (std::uint64_t page = 2; page <= kMaxChannelsPerWebView; ++page) ASSERT_TRUE(table.bind("shell", page).ok());
    EXPECT_EQ(table.bind("shell", kMaxChannelsPerWebView + 1).error(),
              "trop de canaux ouverts par cette page (256 au plus)");
    // At the bound, asking again for a channel already held still returns its number instead of an
    // error.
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
    // CmdOrCtrl becomes <Primary>, punctuation becomes GTK key names, and letters are lowercased.
    // An unknown modifier, a trailing + with no key, or empty text gives "".
    for (const auto& [text, expected] : accels) EXPECT_EQ(gtk_accelerator(text), expected) << text;

    auto select_all = predefined_action("select_all");
    ASSERT_TRUE(select_all);
    EXPECT_EQ(select_all->action, "app.edit");
    EXPECT_EQ(select_all->target, "selectall");
    // "SelectAll" finds the same entry as "select_all".
    EXPECT_EQ(predefined_action("SelectAll")->target, "selectall");
    EXPECT_EQ(predefined_action("quit")->accelerator, "<Primary>q");
    EXPECT_FALSE(predefined_action("services"));

    // Texts from the service list show as typed: no mnemonics.
    EXPECT_EQ(menu_label("a_b__c"), "a__b____c");
    // Markup is passed through unchanged, while underscores are doubled so GTK shows them instead
    // of reading mnemonics.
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
    // URIs with a scheme open as URIs, absolute paths as paths, and -a with an app path as
    // OpenApp. Chrome by name becomes StartChrome, keeping what follows --args, and pgrep gets the
    // Chrome process pattern. osascript is planned only for raising a Chrome window by its
    // unescaped title ending. Anything else, including empty or truncated argv, is Unsupported.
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
        // A short label for failure output: the tool and its first argument, or "(vide)" when argv
        // is empty.
        std::string shown = c.argv.empty() ? "(vide)" : c.argv[0] + " " + (c.argv.size() > 1 ? c.argv[1] : "");
        EXPECT_EQ(plan.kind, c.kind) << shown;
        EXPECT_EQ(plan.target, c.target) << shown;
        EXPECT_EQ(plan.args, c.args) << shown;
        // Every Unsupported plan must carry an error text.
        if (c.kind == K::Unsupported) {
            EXPECT_FALSE(plan.error.empty()) << shown;
        }
    }
}

}  // namespace
}  // namespace quilmera
