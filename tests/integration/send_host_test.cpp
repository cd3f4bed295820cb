// Sending and opening chats with no WhatsApp web view: the send is refused
// with a text the user understands, the opening does nothing.

#include <gtest/gtest.h>

#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

namespace quilmera {
namespace {

TEST(SendHost, WithoutTheWhatsAppViewNothingIsEvaluated) {
    test::TempDir home;
    auto shell_call = [](int id, const std::string& cmd, json args) {
        return json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
    };
    auto run = test::run_host(
        home.path(),
        {
            shell_call(1, "wa_send", {{"chatId", "33600000001@c.us"}, {"text", "Bonjour"}, {"req", "r1"}}),
            shell_call(2, "wa_send", {{"chatId", "33600000001@c.us"}, {"text", " \n "}, {"req", "r2"}}),
            shell_call(3, "wa_open_chat", {{"chatId", "33600000001@c.us"}, {"msgId", nullptr}}),
        });
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    EXPECT_EQ(run.answer(1), (json{{"id", 1}, {"err", "L’onglet WhatsApp n’est pas ouvert."}}));
    EXPECT_EQ(run.answer(2), (json{{"id", 2}, {"err", "Message vide."}}));
    EXPECT_EQ(run.answer(3), (json{{"id", 3}, {"ok", nullptr}}));
    EXPECT_TRUE(run.of_kind("platform", "eval_script").empty());
}

}  // namespace
}  // namespace quilmera
