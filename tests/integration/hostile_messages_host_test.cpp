// Page messages that a hostile or unlucky page sends, through the headless
// host as the pages call.

#include <gtest/gtest.h>

#include "support/host_process.hpp"
#include "support/temp_dir.hpp"
#include "wa/sqlite.hpp"

namespace quilmera {
namespace {

using test::TempDir;

std::string whatsapp_line(int id, const std::string& cmd, const std::string& args_text) {
    return R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"(","args":)" + args_text +
           R"(,"webview":"whatsapp","url":"https://web.whatsapp.com/"})" + "\n";
}

// Text and quote of every stored message, in order.
std::vector<std::string> stored_texts(const TempDir& home) {
    auto db = sql::Db::open(home.path() / "Library/Application Support/com.quilmera.app/whatsapp/suivi.db").value();
    return sql::read_text_column(db, "SELECT texte || '|' || coalesce(cite, '') FROM messages ORDER BY n");
}

// A body cut inside an emoji ends in a lone surrogate escape: the batch is
// stored whole, the half character read as U+FFFD.
TEST(HostileMessagesHost, LoneSurrogateKeepsTheBatch) {
    TempDir home;
    std::string batch = R"({"msgs":[)"
                        R"({"id":"m1","chat_id":"c","ts":1700000000,"from_me":false,"body":"fin \ud83d"},)"
                        R"({"id":"m2","chat_id":"c","ts":1700000001,"from_me":false,"body":"ok","quoted":"\ude00 cit\u00e9"},)"
                        R"({"id":"m3","chat_id":"c","ts":1700000002,"from_me":true,"body":"\ud83d\ude00"}]})";
    auto run = test::run_host_text(home.path(), whatsapp_line(1, "wa_ingest", batch) +
                                                    whatsapp_line(2, "wa_ingest", batch));
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    EXPECT_EQ(run.answer(1)->at("ok"), 3);
    EXPECT_EQ(run.answer(2)->at("ok"), 0);  // read the same way each pass
    EXPECT_EQ(stored_texts(home), (std::vector<std::string>{"fin \xEF\xBF\xBD|", "ok|\xEF\xBF\xBD cité",
                                                            "\xF0\x9F\x98\x80|"}));
}

}  // namespace
}  // namespace quilmera
