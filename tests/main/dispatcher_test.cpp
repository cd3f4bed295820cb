// Decoding of page-call arguments through the dispatcher, as a table of
// cases: each argument type, each error text, the edge cases that matter.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "main/app.hpp"
#include "main/service.hpp"
#include "platform/headless/headless_platform.hpp"
#include "support/commands.hpp"

namespace quilmera {
namespace {

using test::command_table;

// Holds what one dispatch produced: `handled` is the dispatcher's own return value, and `result`
// is filled only if the responder was called before `call()` returned. The cases assert on
// `result` being present, so an answer that never arrives fails visibly instead of reading an
// empty optional.
struct Outcome {
    bool handled = false;
    std::optional<Result<json>> result;
};

// Commands shaped like the application's (the same names, keys, types and
// order), whose handlers answer what was decoded.
struct ResizeArgs {
    std::uint32_t id = 0;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    // Pairs each member with its payload key. Decoding walks this array in order and stops at the
    // first failure, which is why `{"cols":"x"}` is reported as a missing `id` and not as a bad
    // `cols`.
    static constexpr auto keys() {
        return std::array{arg<&ResizeArgs::id>("id"), arg<&ResizeArgs::cols>("cols"), arg<&ResizeArgs::rows>("rows")};
    }
};
// An optional text member: both an absent `day` key and `"day":null` decode to nullopt, and the
// first two cases check exactly that.
struct DayArgs {
    std::optional<std::string> day;
    static constexpr auto keys() { return std::array{arg<&DayArgs::day>("day")}; }
};
// A required text member: a missing key, a non-object payload such as `[]`, null, a sequence or a
// map each fail with its own error text.
struct MsgArgs {
    std::string msg;
    static constexpr auto keys() { return std::array{arg<&MsgArgs::msg>("msg")}; }
};
// Exercises both ends of the signed 64-bit range. `done` accepts only a JSON boolean, so `1` is
// refused.
struct ItemDoneArgs {
    std::int64_t id = 0;
    bool done = false;
    static constexpr auto keys() { return std::array{arg<&ItemDoneArgs::id>("id"), arg<&ItemDoneArgs::done>("done")}; }
};
// Used for the case where extra payload keys such as `other` are ignored.
struct IdArgs {
    std::string id;
    static constexpr auto keys() { return std::array{arg<&IdArgs::id>("id")}; }
};
// `on_data` is a Channel decoded from text of the form `__CHANNEL__:ID`. Channels are bound only
// after every key has decoded, and the number bound per calling page is capped, as
// ChannelsAreBoundAfterDecodingUpToTheBoundPerPage shows.
struct SpawnArgs {
    std::uint32_t id = 0;
    std::string cwd;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    Channel on_data;
    static constexpr auto keys() {
        using A = SpawnArgs;
        return std::array{arg<&A::id>("id"), arg<&A::cwd>("cwd"), arg<&A::cols>("cols"), arg<&A::rows>("rows"),
                          arg<&A::on_data>("onData")};
    }
};
// `item_id` is an optional integer: null gives nullopt, while `2.0` or `"7"` is refused as not an
// i64. Its handler is the asynchronous kind.
struct DraftArgs {
    std::string chat_id;
    std::optional<std::int64_t> item_id;
    std::string instruction;
    static constexpr auto keys() {
        using A = DraftArgs;
        return std::array{arg<&A::chat_id>("chatId"), arg<&A::item_id>("itemId"), arg<&A::instruction>("instruction")};
    }
};
// The three text keys are required, so the `save_setup` cases send empty strings for them. A
// single non-string element inside `services` makes the whole key fail, and the error names that
// element, for example integer `2`.
struct SetupArgs {
    std::string prenom;
    std::string projets;
    std::string partage;
    std::vector<std::string> services;
    std::optional<Service> chrome;
    static constexpr auto keys() {
        using A = SetupArgs;
        return std::array{arg<&A::prenom>("prenom"), arg<&A::projets>("projets"), arg<&A::partage>("partage"),
                          arg<&A::services>("services"), arg<&A::chrome>("chrome")};
    }
};

// Every echo command in the fixture is registered with this one-element capability list, and
// `call()` always presents the caller as the shell web view.
const std::vector<Capability> kShell = {Capability::ShellPage};

// Builds a headless platform and an App, then registers echo handlers straight on the app's
// dispatcher. Each case can then compare the decoded arguments, returned as the JSON answer, with
// the expected text.
class DispatcherTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so `platform_` is constructed before `app_`,
    // which is built from it.
    DispatcherTest() : platform_(std::nullopt), app_(platform_) {
        // Echo handlers: answer the decoded arguments so the test sees them.
        auto& dispatcher = app_.dispatcher();
        dispatcher.add(command<ResizeArgs>("pty_resize", kShell, [](const Call&, const ResizeArgs& a) -> Result<json> {
            return json{{"id", a.id}, {"cols", a.cols}, {"rows", a.rows}};
        }));
        dispatcher.add(command<DayArgs>("wa_dashboard", kShell, [](const Call&, const DayArgs& a) -> Result<json> {
            // Turning nullopt into the text "none" lets a case tell an absent or null `day` apart
            // from any present day text.
            return a.day ? json(*a.day) : json("none");
        }));
        dispatcher.add(command<MsgArgs>("js_log", kShell, [](const Call&, const MsgArgs& a) -> Result<json> {
            return json(a.msg);
        }));
        dispatcher.add(command<ItemDoneArgs>("wa_item_done", kShell, [](const Call&, const ItemDoneArgs& a) -> Result<json> {
            return json{{"id", a.id}, {"done", a.done}};
        }));
        dispatcher.add(command<IdArgs>("show_service", kShell, [](const Call&, const IdArgs& a) -> Result<json> {
            return json(a.id);
        }));
        dispatcher.add(command<SpawnArgs>("pty_spawn", kShell, [](const Call&, const SpawnArgs& a) -> Result<json> {
            // Answers the decoded channel id, so `"__CHANNEL__:7"` answers 7 and the bound tests
            // can check which token was bound.
            return json(a.on_data.id);
        }));
        // The asynchronous form takes Call and args by value plus a Responder, and answers through
        // `respond` instead of returning. Because it responds at once, `call()` still sees the
        // answer before `dispatch` returns.
        dispatcher.add(command<DraftArgs>("wa_draft", kShell, [](Call c, DraftArgs a, Responder respond) {
            auto item = a.item_id;
            // The `caller` field echoes the calling web view, so the expected answer
            // `{"caller":"shell","item":null}` confirms that `call()` set it.
            respond(Result<json>(json{{"item", item ? json(*item) : json(nullptr)}, {"caller", c.caller.webview}}));
        }));
        dispatcher.add(command<SetupArgs>("save_setup", kShell, [](const Call&, const SetupArgs& a) -> Result<json> {
            return json(a.services);
        }));
    }

    // Sends one page call through the dispatcher as if it came from the shell page. `bytes` marks
    // the payload as a bytes payload. The payload text is run through `json::parse`, so each case
    // must be valid JSON text.
    Outcome call(const std::string& command, const std::string& payload, bool bytes = false) {
        PageCall pc;
        pc.command = command;
        pc.payload = json::parse(payload);
        pc.bytes_payload = bytes;
        // The caller is window "main", web view "shell", at the app's own index page.
        pc.caller = {"main", "shell", "quilmera://localhost/index.html"};
        Outcome out;
        // The responder captures `out` by reference, so only an answer given before `dispatch`
        // returns is recorded.
        out.handled = app_.dispatcher().dispatch(app_, pc, [&](Result<json> r) { out.result = std::move(r); });
        return out;
    }

    HeadlessPlatform platform_;
    App app_;
};

// When `error` is false, `expected` is JSON text that is parsed and compared by value. When it is
// true, `expected` is compared character for character with the error string.
struct Case {
    const char* command;
    const char* payload;
    // Expected JSON answer (as text) or, when `error` is set, the error text.
    const char* expected;
    bool error;
};

// Each row names a command and a payload, and gives either the decoded answer or the exact error.
// Integers are bounded by their C++ type: 70000 and -1 fail for u16, 4294967296 fails for u32,
// 2^63 fails for i64. `1e2` is reported as floating point `100.0`, not accepted as the integer
// 100.
TEST_F(DispatcherTest, DecodesOrRefusesEachCase) {
    const Case cases[] = {
        // Optional text: absent and null are both none.
        {"wa_dashboard", "{}", "\"none\"", false},
        {"wa_dashboard", "{\"day\":null}", "\"none\"", false},
        {"wa_dashboard", "{\"day\":\"2026-01-02\"}", "\"2026-01-02\"", false},
        {"wa_dashboard", "{\"day\":5}",
         "invalid args `day` for command `wa_dashboard`: invalid type: integer `5`, expected a string", true},
        // Unsigned 16-bit bounds; fractions and exponents never pass as integers.
        {"pty_resize", "{\"id\":1,\"cols\":65535,\"rows\":0}", "{\"cols\":65535,\"id\":1,\"rows\":0}", false},
        {"pty_resize", "{\"id\":1,\"cols\":70000,\"rows\":1}",
         "invalid args `cols` for command `pty_resize`: invalid value: integer `70000`, expected u16", true},
        {"pty_resize", "{\"id\":1,\"cols\":-1,\"rows\":1}",
         "invalid args `cols` for command `pty_resize`: invalid value: integer `-1`, expected u16", true},
        {"pty_resize", "{\"id\":4294967296,\"cols\":1,\"rows\":1}",
         "invalid args `id` for command `pty_resize`: invalid value: integer `4294967296`, expected u32", true},
        {"pty_resize", "{\"id\":1,\"cols\":2.0,\"rows\":1}",
         "invalid args `cols` for command `pty_resize`: invalid type: floating point `2.0`, expected u16", true},
        {"pty_resize", "{\"id\":1,\"cols\":1e2,\"rows\":1}",
         "invalid args `cols` for command `pty_resize`: invalid type: floating point `100.0`, expected u16", true},
        // Keys decode in table order: the first failing key is reported.
        {"pty_resize", "{\"cols\":\"x\"}",
         "invalid args `id` for command `pty_resize`: command pty_resize missing required key id", true},
        // Required text: missing, null, wrong kind.
        {"js_log", "{}", "invalid args `msg` for command `js_log`: command js_log missing required key msg", true},
        {"js_log", "[]", "invalid args `msg` for command `js_log`: command js_log missing required key msg", true},
        {"js_log", "{\"msg\":null}", "invalid args `msg` for command `js_log`: invalid type: null, expected a string",
         true},
        {"js_log", "{\"msg\":[1]}", "invalid args `msg` for command `js_log`: invalid type: sequence, expected a string",
         true},
        {"js_log", "{\"msg\":{}}", "invalid args `msg` for command `js_log`: invalid type: map, expected a string", true},
        {"js_log", "{\"Msg\":\"a\",\"msg\":\"é\"}", "\"é\"", false},
        // Signed 64-bit bounds and booleans.
        {"wa_item_done", "{\"id\":-9223372036854775808,\"done\":true}",
         "{\"done\":true,\"id\":-9223372036854775808}", false},
        {"wa_item_done", "{\"id\":9223372036854775807,\"done\":false}",
         "{\"done\":false,\"id\":9223372036854775807}", false},
        {"wa_item_done", "{\"id\":9223372036854775808,\"done\":false}",
         "invalid args `id` for command `wa_item_done`: invalid value: integer `9223372036854775808`, expected i64",
         true},
        {"wa_item_done", "{\"id\":1,\"done\":1}",
         "invalid args `done` for command `wa_item_done`: invalid type: integer `1`, expected a boolean", true},
        {"wa_item_done", "{\"id\":\"7\",\"done\":true}",
         "invalid args `id` for command `wa_item_done`: invalid type: string \"7\", expected i64", true},
        // Unused keys are ignored.
        {"show_service", "{\"id\":\"gmail\",\"other\":1}", "\"gmail\"", false},
        // List of texts.
        {"save_setup", "{\"prenom\":\"\",\"projets\":\"\",\"partage\":\"\",\"services\":[\"a\",\"b\"]}", "[\"a\",\"b\"]",
         false},
        {"save_setup", "{\"prenom\":\"\",\"projets\":\"\",\"partage\":\"\",\"services\":[\"a\",2]}",
         "invalid args `services` for command `save_setup`: invalid type: integer `2`, expected a string", true},
        // Streaming channel: a token, else its own text without the wrapper.
        {"pty_spawn", "{\"id\":1,\"cwd\":\"/\",\"cols\":80,\"rows\":24,\"onData\":\"__CHANNEL__:7\"}", "7", false},
        {"pty_spawn", "{\"id\":1,\"cwd\":\"/\",\"cols\":80,\"rows\":24,\"onData\":\"chan\"}",
         "invalid channel value `chan`, expected a string in the `__CHANNEL__:ID` format", true},
        {"pty_spawn", "{\"id\":1,\"cwd\":\"/\",\"cols\":80,\"rows\":24,\"onData\":\"__CHANNEL__:x\"}",
         "invalid channel value `__CHANNEL__:x`, expected a string in the `__CHANNEL__:ID` format", true},
        {"pty_spawn", "{\"id\":1,\"cwd\":\"/\",\"cols\":80,\"rows\":24,\"onData\":7}",
         "invalid args `onData` for command `pty_spawn`: invalid type: integer `7`, expected a string", true},
        // Optional integer of the asynchronous command.
        {"wa_draft", "{\"chatId\":\"c\",\"itemId\":null,\"instruction\":\"\"}", "{\"caller\":\"shell\",\"item\":null}",
         false},
        {"wa_draft", "{\"chatId\":\"c\",\"itemId\":2.0,\"instruction\":\"\"}",
         "invalid args `itemId` for command `wa_draft`: invalid type: floating point `2.0`, expected i64", true},
        {"wa_draft", "{\"chatId\":\"c\",\"itemId\":\"7\",\"instruction\":\"\"}",
         "invalid args `itemId` for command `wa_draft`: invalid type: string \"7\", expected i64", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.payload);
        auto out = call(c.command, c.payload);
        // Every row names a command registered in the fixture, so the dispatcher must claim each
        // one, even when the outcome is an error.
        ASSERT_TRUE(out.handled);
        ASSERT_TRUE(out.result.has_value());
        if (c.error) {
            // If an error was expected but the call succeeded, the unexpected value is printed to
            // help diagnosis.
            ASSERT_FALSE(out.result->ok()) << out.result->value();
            EXPECT_EQ(out.result->error(), c.expected);
        } else {
            ASSERT_TRUE(out.result->ok()) << out.result->error();
            // Both sides are compared as parsed JSON, so key order and spacing in the expected
            // text make no difference.
            EXPECT_EQ(out.result->value(), json::parse(c.expected));
        }
    }
}

// With a bytes payload, a command that has keys fails on its first key, `msg`, with the
// bytes-payload text, even though the payload `{}` is an object.
TEST_F(DispatcherTest, BytesPayloadFailsOnTheFirstKey) {
    auto out = call("js_log", "{}", true);
    ASSERT_TRUE(out.result && !out.result->ok());
    EXPECT_EQ(out.result->error(),
              "invalid args `msg` for command `js_log`: command js_log expected a value for key msg but the IPC "
              "call used a bytes payload");
    // A command without keys does not read the payload at all.
    app_.dispatcher().add(command<NoArgs>("wa_open_texts", kShell, [](const Call&) -> Result<json> { return json(nullptr); }));
    // `wa_open_texts` is registered with NoArgs, so it reads no key and succeeds even with a bytes
    // payload.
    out = call("wa_open_texts", "{}", true);
    ASSERT_TRUE(out.result && out.result->ok());
}

// Lookup is exact: a change of case or a trailing space makes the name miss, and `dispatch` then
// returns false instead of answering.
TEST_F(DispatcherTest, NamesMatchExactlyAndUnregisteredCommandsAreNotHandled) {
    EXPECT_FALSE(call("JS_LOG", "{\"msg\":\"a\"}").handled);
    EXPECT_FALSE(call("js_log ", "{\"msg\":\"a\"}").handled);
    EXPECT_FALSE(call("wa_ingest", "{\"msgs\":[]}").handled);  // no handler registered here
    // Pins the number of entries in the application's command table at 39.
    EXPECT_EQ(command_table().size(), 39u);
}

// The "not found" text is produced by `App::handle_page_call`, not by the dispatcher, which only
// reports that it did not handle the call.
TEST_F(DispatcherTest, NotFoundTextComesFromTheApplication) {
    PageCall pc;
    pc.command = "nope";
    std::optional<Result<json>> answer;
    app_.handle_page_call(pc, [&](Result<json> r) { answer = std::move(r); });
    ASSERT_TRUE(answer && !answer->ok());
    EXPECT_EQ(answer->error(), "Command nope not found");
}

// An admission hook that returns a text refuses the call with exactly that text, and `ran` staying
// false shows the handler was never entered.
TEST_F(DispatcherTest, AdmissionRefusalNeverReachesTheHandler) {
    bool ran = false;
    app_.dispatcher().add(command<MsgArgs>("web_debug", kShell, [&](const Call&, const MsgArgs&) -> Result<json> {
        ran = true;
        return json(nullptr);
    }));
    app_.set_admission([](const PageCall& c) -> std::optional<std::string> {
        return "Command " + c.command + " not allowed by ACL";
    });
    PageCall pc;
    pc.command = "web_debug";
    pc.payload = {{"msg", "x"}};
    std::optional<Result<json>> answer;
    app_.handle_page_call(pc, [&](Result<json> r) { answer = std::move(r); });
    ASSERT_TRUE(answer && !answer->ok());
    EXPECT_EQ(answer->error(), "Command web_debug not allowed by ACL");
    EXPECT_FALSE(ran);
}

// Every spawn comes from the same caller page. The first loop makes 300 calls with `cols` set to
// -1; each fails to decode, so none of them binds its channel. The next 256 distinct ids all
// succeed, the 257th is refused with the limit text, and id 7, which is already held, passes
// again.
TEST_F(DispatcherTest, ChannelsAreBoundAfterDecodingUpToTheBoundPerPage) {
    auto spawn = [&](const std::string& onData, const std::string& cols = "80") {
        return call("pty_spawn",
                    R"({"id":1,"cwd":"/","cols":)" + cols + R"(,"rows":24,"onData":")" + onData + "\"}");
    };
    // A call that fails to decode binds nothing, so all 256 remain.
    for (int page = 1000; page < 1300; ++page) ASSERT_FALSE(spawn("__CHANNEL__:" + std::to_string(page), "-1").result->ok());
    for (int page = 1; page <= 256; ++page) {
        auto out = spawn("__CHANNEL__:" + std::to_string(page));
        ASSERT_TRUE(out.result->ok()) << out.result->error();
        // The echo handler answers the bound channel id, which equals the page number used in the
        // token.
        EXPECT_EQ(out.result->value(), page);
    }
    auto refused = spawn("__CHANNEL__:257");
    ASSERT_FALSE(refused.result->ok());  // and the handler did not run
    EXPECT_EQ(refused.result->error(), "trop de canaux ouverts par cette page (256 au plus)");
    EXPECT_TRUE(spawn("__CHANNEL__:7").result->ok());  // one it holds already
}

// The application's own commands, as start-up declares them: their
// argument types and caller checks refuse bad calls before any handler runs.
class RealCommands : public ::testing::Test {
protected:
    // Registers the whole real command table, so the calls meet the real argument types and caller
    // checks.
    RealCommands() : platform_(std::nullopt), app_(platform_) { app_.dispatcher().add(command_table()); }

    // Goes through `handle_page_call`, so admission, lookup and decoding all apply. The caller URL
    // is the shell's index page for "shell" and the WhatsApp web address for any other web view. A
    // missing answer becomes the error "no answer", so the row fails on the text comparison.
    Result<json> call(const std::string& command, const std::string& payload, const std::string& webview) {
        PageCall pc;
        pc.command = command;
        pc.payload = json::parse(payload);
        pc.caller = {"main", webview, webview == "shell" ? "quilmera://localhost/index.html" : "https://web.whatsapp.com/"};
        std::optional<Result<json>> answer;
        app_.handle_page_call(pc, [&](Result<json> r) { answer = std::move(r); });
        EXPECT_TRUE(answer.has_value());
        return answer ? std::move(*answer) : Result<json>(Err{"no answer"});
    }

    HeadlessPlatform platform_;
    App app_;
};

// Only the last rows depend on the caller. The WhatsApp page's commands answer "refusé" to any
// other web view, but only after decoding: `wa_synced` with a string `count` from "gmail" gets the
// decoding error, not the refusal.
TEST_F(RealCommands, RefuseMissingKeysWrongTypesUnknownNamesAndWrongCallers) {
    struct RealCase {
        const char* command;
        const char* payload;
        const char* webview;
        const char* error;
    };
    const RealCase cases[] = {
        // Missing keys, in the order the command declares them.
        {"js_log", "{}", "shell", "invalid args `msg` for command `js_log`: command js_log missing required key msg"},
        {"pty_resize", "{\"cols\":\"x\"}", "shell",
         "invalid args `id` for command `pty_resize`: command pty_resize missing required key id"},
        {"wa_item_done", "{\"id\":1}", "shell",
         "invalid args `done` for command `wa_item_done`: command wa_item_done missing required key done"},
        {"wa_send", "{\"chatId\":\"c\",\"text\":\"t\"}", "shell",
         "invalid args `req` for command `wa_send`: command wa_send missing required key req"},
        {"wa_audio", "{\"id\":\"m\",\"b64\":\"\"}", "whatsapp",
         "invalid args `mime` for command `wa_audio`: command wa_audio missing required key mime"},
        // Wrong types, each kind of argument.
        {"wa_dashboard", "{\"day\":5}", "shell",
         "invalid args `day` for command `wa_dashboard`: invalid type: integer `5`, expected a string"},
        {"pty_resize", "{\"id\":1,\"cols\":70000,\"rows\":1}", "shell",
         "invalid args `cols` for command `pty_resize`: invalid value: integer `70000`, expected u16"},
        {"pty_kill", "{\"id\":4294967296}", "shell",
         "invalid args `id` for command `pty_kill`: invalid value: integer `4294967296`, expected u32"},
        {"wa_item_done", "{\"id\":\"7\",\"done\":true}", "shell",
         "invalid args `id` for command `wa_item_done`: invalid type: string \"7\", expected i64"},
        {"wa_item_done", "{\"id\":1,\"done\":1}", "shell",
         "invalid args `done` for command `wa_item_done`: invalid type: integer `1`, expected a boolean"},
        {"js_log", "{\"msg\":null}", "shell", "invalid args `msg` for command `js_log`: invalid type: null, expected a string"},
        {"show_service", "{\"id\":[1]}", "shell",
         "invalid args `id` for command `show_service`: invalid type: sequence, expected a string"},
        {"save_setup", "{\"prenom\":\"\",\"projets\":\"\",\"partage\":\"\",\"services\":[\"a\",2]}", "shell",
         "invalid args `services` for command `save_setup`: invalid type: integer `2`, expected a string"},
        {"pty_spawn", "{\"id\":1,\"cwd\":\"/\",\"cols\":80,\"rows\":24,\"onData\":7}", "shell",
         "invalid args `onData` for command `pty_spawn`: invalid type: integer `7`, expected a string"},
        {"pty_spawn", "{\"id\":1,\"cwd\":\"/\",\"cols\":80,\"rows\":24,\"onData\":\"chan\"}", "shell",
         "invalid channel value `chan`, expected a string in the `__CHANNEL__:ID` format"},
        {"wa_draft", "{\"chatId\":\"c\",\"itemId\":2.0,\"instruction\":\"\"}", "shell",
         "invalid args `itemId` for command `wa_draft`: invalid type: floating point `2.0`, expected i64"},
        {"wa_synced", "{\"count\":\"3\"}", "whatsapp",
         "invalid args `count` for command `wa_synced`: invalid type: string \"3\", expected i64"},
        {"wa_send_result", "{\"req\":\"r\",\"ok\":\"oui\",\"error\":\"\"}", "whatsapp",
         "invalid args `ok` for command `wa_send_result`: invalid type: string \"oui\", expected a boolean"},
        // Unknown names, exactly matched.
        {"nope", "{}", "shell", "Command nope not found"},
        {"JS_LOG", "{\"msg\":\"a\"}", "shell", "Command JS_LOG not found"},
        // The WhatsApp page's commands refuse any other web view, once their
        // arguments decode (a badly typed call gets the decoding error).
        {"wa_ingest", "{\"msgs\":[]}", "gmail", "refusé"},
        {"wa_last_ts", "{}", "shell", "refusé"},
        {"wa_progress", "{\"stage\":\"\",\"done\":1,\"total\":2}", "gmail", "refusé"},
        {"wa_send_result", "{\"req\":\"r\",\"ok\":true,\"error\":\"\"}", "gmail", "refusé"},
        {"wa_synced", "{\"count\":\"3\"}", "gmail",
         "invalid args `count` for command `wa_synced`: invalid type: string \"3\", expected i64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.payload + " from " + c.webview);
        auto answer = call(c.command, c.payload, c.webview);
        // Every row is expected to fail; if one succeeds, its value is printed.
        ASSERT_FALSE(answer.ok()) << answer.value();
        EXPECT_EQ(answer.error(), c.error);
    }
}

// An exception thrown by a handler becomes an error answer whose text is "erreur interne : "
// followed by the exception's message.
TEST_F(DispatcherTest, ThrowingHandlerAnswersAnErrorText) {
    app_.dispatcher().add(command<MsgArgs>("web_debug", kShell, [](const Call&, const MsgArgs&) -> Result<json> {
        throw std::runtime_error("boom");
    }));
    auto out = call("web_debug", "{\"msg\":\"x\"}");
    ASSERT_TRUE(out.result && !out.result->ok());
    EXPECT_EQ(out.result->error(), "erreur interne : boom");
}

}  // namespace
}  // namespace quilmera
