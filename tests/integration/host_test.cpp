// The headless host driven as a process, end to end.

#include <gtest/gtest.h>

#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

namespace quilmera {
namespace {

using test::run_host;
using test::run_host_text;
using test::TempDir;

// Two of the three commands answer with a null ok; the third has no msg and gets the argument
// error text. js_log shows on stderr as [ui] and in web.log as [shell], while web_debug sent
// through wa_call lands in web.log as [whatsapp].
TEST(HeadlessHost, AnswersLogCommandsAndWritesTheWebLog) {
    TempDir home;
    auto run = run_host(home.path(), {
                                         {{"id", 1}, {"cmd", "js_log"}, {"args", {{"msg", "x"}}}},
                                         test::wa_call(2, "web_debug", {{"msg", "[suivi] capture"}}),
                                         {{"id", 3}, {"cmd", "js_log"}, {"args", json::object()}},
                                     });
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.answer(1), json({{"id", 1}, {"ok", nullptr}}));
    EXPECT_EQ(run.answer(2), json({{"id", 2}, {"ok", nullptr}}));
    EXPECT_EQ(run.answer(3),
              json({{"id", 3},
                    {"err", "invalid args `msg` for command `js_log`: command js_log missing required key msg"}}));
    EXPECT_NE(run.stderr_text.find("[ui] x\n"), std::string::npos);

    auto log = test::read_file(home.path() / "Library/Logs/Quilmera/web.log");
    EXPECT_NE(log.find(" [shell] x\n"), std::string::npos);
    EXPECT_NE(log.find(" [whatsapp] [suivi] capture\n"), std::string::npos);
}

TEST(HeadlessHost, UnknownCommandsAndBadLinesGetClearErrors) {
    TempDir home;
    // Raw lines, one case each: an array, plain text and a line holding the byte 0xFF cannot be
    // read, id 5 has no command, and id 6 carries about 1 MiB of text, which must still be
    // accepted.
    std::string input =
        "{\"id\":1,\"cmd\":\"nope\"}\n"
        "[1,2]\n"
        "not json\n"
        "{\"id\":4,\"cmd\":\"js_log\",\"args\":{\"msg\":\"\xff\"}}\n"
        "{\"id\":5,\"what\":1}\n"
        "\n"
        "{\"id\":6,\"cmd\":\"js_log\",\"args\":{\"msg\":\"" +
        std::string((1 << 20) - 100, 'a') +  // as long as the shell page may send
        "\"}}\n"
        "{\"id\":7,\"wait_ms\":10}\n"
        "{\"id\":8,\"menu\":\"go:suivi\"}\n"
        "{\"id\":9,\"window_event\":\"focused\",\"window\":\"main\"}\n"
        "{\"id\":10,\"window_event\":\"exploded\"}\n"
        "{\"id\":11,\"dialog_answer\":\"Oui\"}\n";
    auto run = run_host_text(home.path(), input);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.answer(1)->at("err"), "Command nope not allowed by ACL");
    auto unnamed = std::count_if(run.lines.begin(), run.lines.end(), [](const json& l) {
        return l.contains("id") && l["id"].is_null() && l.contains("err");
    });
    // A line that cannot be read cannot name its id, so its error comes with a null id; a count of
    // exactly three also shows that the empty line draws no error at all.
    EXPECT_EQ(unnamed, 3);  // the array, the text and the invalid UTF-8 line
    EXPECT_TRUE(run.answer(5)->contains("err"));
    EXPECT_EQ(run.answer(6)->at("ok"), nullptr);
    EXPECT_EQ(run.answer(7)->at("ok"), nullptr);
    EXPECT_EQ(run.answer(8)->at("ok"), nullptr);
    EXPECT_EQ(run.answer(9)->at("ok"), nullptr);
    // An unknown window event and a dialog answer are refused, while the menu entry and a known
    // event naming its window are accepted.
    EXPECT_TRUE(run.answer(10)->contains("err"));
    EXPECT_TRUE(run.answer(11)->contains("err"));
}

}  // namespace
}  // namespace quilmera
