// The table of hostile page messages through the headless host, as the
// pages call: each is read or refused with its text, and the host goes on.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/host_process.hpp"
#include "support/hostile_messages.hpp"
#include "support/temp_dir.hpp"
#include "wa/sqlite.hpp"

namespace quilmera {
namespace {

using test::TempDir;

TEST(HostileMessagesHost, EachIsReadOrRefusedAndTheHostGoesOn) {
    TempDir home;
    // The voice note the table sends, known to the store first.
    test::HostileMessage voice_note{"", test::Sender::RemotePage, "whatsapp", test::kRemotePageUrl, "wa_ingest",
                                    R"({"msgs":[{"id":"v1","chat_id":"c","ts":1700000000,"from_me":false,"kind":"ptt"}]})",
                                    ""};
    std::string input = test::host_line(voice_note, 0);
    // Tokens are the bridge's: the host has none to check.
    std::vector<test::HostileMessage> sent;
    for (auto& message : test::hostile_messages()) {
        if (message.sender == test::Sender::NoToken || message.sender == test::Sender::OtherToken) continue;
        // The channel flood: 200 calls of 1,000 tokens each.
        bool flood = message.args.find("__CHANNEL__:1000") != std::string::npos;
        for (int i = 0; i < (flood ? 200 : 1); ++i) {
            input += test::host_line(message, static_cast<int>(sent.size()) + 1);
            sent.push_back(message);
        }
    }
    input += test::host_line(test::hostile_messages().front(), 998);  // the batch again
    input += R"({"id":999,"cmd":"js_log","args":{"msg":"toujours là"}})" "\n";
    auto run = test::run_host_text(home.path(), input);
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;

    // Answers come in input order; a line that cannot be read has no id.
    std::vector<json> answers;
    for (const auto& line : run.lines)
        if (line.is_object() && line.contains("id") &&
            (line["id"].is_null() || (line["id"] != 0 && line["id"] < 998)))
            answers.push_back(line);
    ASSERT_EQ(answers.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(sent[i].name);
        if (sent[i].refusal.empty()) {
            EXPECT_TRUE(answers[i].contains("ok")) << answers[i].dump().substr(0, 300);
            continue;
        }
        ASSERT_TRUE(answers[i].contains("err")) << answers[i].dump().substr(0, 300);
        EXPECT_NE(answers[i]["err"].get<std::string>().find(sent[i].refusal), std::string::npos) << answers[i]["err"];
    }
    EXPECT_EQ(run.answer(0)->at("ok"), 1);
    EXPECT_EQ(run.answer(998)->at("ok"), 0);  // read the same way on every pass
    EXPECT_EQ(run.answer(999)->at("ok"), nullptr);
    EXPECT_TRUE(run.of_kind("channel").empty());  // no token of the flood reached a channel

    // The batch cut inside emojis is stored whole, each half character as
    // U+FFFD, and the largest voice note reached its file.
    auto db = sql::Db::open(test::store_folder(home.path()) / "suivi.db").value();
    EXPECT_EQ(sql::read_text_column(db, "SELECT texte || '|' || coalesce(cite, '') FROM messages WHERE id IN "
                                        "('s1', 's2') ORDER BY n"),
              (std::vector<std::string>{"fin \xEF\xBF\xBD|", "ok|\xEF\xBF\xBD cité"}));
    std::uintmax_t largest = 0;
    for (const auto& file : std::filesystem::directory_iterator(test::store_folder(home.path()) / "audio"))
        largest = std::max(largest, file.file_size());
    EXPECT_EQ(largest, 16u << 20);
}

}  // namespace
}  // namespace quilmera
