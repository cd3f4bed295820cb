// Decoding of page-call arguments through the dispatcher, as a table of
// cases: each argument type, each error text, the edge cases that matter.

#include <gtest/gtest.h>

#include "main/app.hpp"
#include "platform/headless/headless_platform.hpp"

namespace quilmera {
namespace {

struct Outcome {
    bool handled = false;
    std::optional<Result<json>> result;
};

class DispatcherTest : public ::testing::Test {
protected:
    DispatcherTest() : platform_(std::nullopt), app_(platform_) {
        // Echo handlers: answer the decoded arguments so the test sees them.
        app_.dispatcher().register_handler("pty_resize", [](const Call& c) -> Result<json> {
            return json{{"id", c.args.u32("id")}, {"cols", c.args.u16("cols")}, {"rows", c.args.u16("rows")}};
        });
        app_.dispatcher().register_handler("wa_dashboard", [](const Call& c) -> Result<json> {
            const auto& day = c.args.opt_text("day");
            return day ? json(*day) : json("none");
        });
        app_.dispatcher().register_handler("js_log", [](const Call& c) -> Result<json> {
            return json(c.args.text("msg"));
        });
        app_.dispatcher().register_handler("wa_item_done", [](const Call& c) -> Result<json> {
            return json{{"id", c.args.i64("id")}, {"done", c.args.boolean("done")}};
        });
        app_.dispatcher().register_handler("show_service", [](const Call& c) -> Result<json> {
            return json(c.args.text("id"));
        });
        app_.dispatcher().register_handler("pty_spawn", [](const Call& c) -> Result<json> {
            return json(c.args.channel("onData").id);
        });
        app_.dispatcher().register_async_handler("wa_draft", [](Call c, Responder respond) {
            auto item = c.args.opt_i64("itemId");
            respond(Result<json>(json{{"item", item ? json(*item) : json(nullptr)}, {"caller", c.caller.webview}}));
        });
        app_.dispatcher().register_handler("save_setup", [](const Call& c) -> Result<json> {
            return json(c.args.texts("services"));
        });
    }

    Outcome call(const std::string& command, const std::string& payload, bool bytes = false) {
        PageCall pc;
        pc.command = command;
        pc.payload = json::parse(payload);
        pc.bytes_payload = bytes;
        pc.caller = {"main", "shell", "quilmera://localhost/index.html"};
        Outcome out;
        out.handled = app_.dispatcher().dispatch(app_, pc, [&](Result<json> r) { out.result = std::move(r); });
        return out;
    }

    HeadlessPlatform platform_;
    App app_;
};

struct Case {
    const char* command;
    const char* payload;
    // Expected JSON answer (as text) or, when `error` is set, the error text.
    const char* expected;
    bool error;
};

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
        ASSERT_TRUE(out.handled);
        ASSERT_TRUE(out.result.has_value());
        if (c.error) {
            ASSERT_FALSE(out.result->ok()) << out.result->value();
            EXPECT_EQ(out.result->error(), c.expected);
        } else {
            ASSERT_TRUE(out.result->ok()) << out.result->error();
            EXPECT_EQ(out.result->value(), json::parse(c.expected));
        }
    }
}

TEST_F(DispatcherTest, BytesPayloadFailsOnTheFirstKey) {
    auto out = call("js_log", "{}", true);
    ASSERT_TRUE(out.result && !out.result->ok());
    EXPECT_EQ(out.result->error(),
              "invalid args `msg` for command `js_log`: command js_log expected a value for key msg but the IPC "
              "call used a bytes payload");
    // A command without keys does not read the payload at all.
    app_.dispatcher().register_handler("wa_open_texts", [](const Call&) -> Result<json> { return json(nullptr); });
    out = call("wa_open_texts", "{}", true);
    ASSERT_TRUE(out.result && out.result->ok());
}

TEST_F(DispatcherTest, NamesMatchExactlyAndUnregisteredCommandsAreNotHandled) {
    EXPECT_FALSE(call("JS_LOG", "{\"msg\":\"a\"}").handled);
    EXPECT_FALSE(call("js_log ", "{\"msg\":\"a\"}").handled);
    EXPECT_FALSE(call("wa_ingest", "{\"msgs\":[]}").handled);  // no handler registered here
    EXPECT_EQ(command_table().size(), 39u);
}

TEST_F(DispatcherTest, NotFoundTextComesFromTheApplication) {
    PageCall pc;
    pc.command = "nope";
    std::optional<Result<json>> answer;
    app_.handle_page_call(pc, [&](Result<json> r) { answer = std::move(r); });
    ASSERT_TRUE(answer && !answer->ok());
    EXPECT_EQ(answer->error(), "Command nope not found");
}

TEST_F(DispatcherTest, AdmissionRefusalNeverReachesTheHandler) {
    bool ran = false;
    app_.dispatcher().register_handler("web_debug", [&](const Call&) -> Result<json> {
        ran = true;
        return json(nullptr);
    });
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
        EXPECT_EQ(out.result->value(), page);
    }
    auto refused = spawn("__CHANNEL__:257");
    ASSERT_FALSE(refused.result->ok());  // and the handler did not run
    EXPECT_EQ(refused.result->error(), "trop de canaux ouverts par cette page (256 au plus)");
    EXPECT_TRUE(spawn("__CHANNEL__:7").result->ok());  // one it holds already
}

TEST_F(DispatcherTest, ThrowingHandlerAnswersAnErrorText) {
    app_.dispatcher().register_handler("web_debug", [](const Call&) -> Result<json> {
        throw std::runtime_error("boom");
    });
    auto out = call("web_debug", "{\"msg\":\"x\"}");
    ASSERT_TRUE(out.result && !out.result->ok());
    EXPECT_EQ(out.result->error(), "erreur interne : boom");
}

}  // namespace
}  // namespace quilmera
