#include <gtest/gtest.h>

#include <thread>

#include "common/web_log.hpp"
#include "support/temp_dir.hpp"

namespace quilmera {
namespace {

using test::read_file;
using test::ScopedEnv;
using test::TempDir;

std::string log_text(const TempDir& home) { return read_file(home.path() / "Library/Logs/Quilmera/web.log"); }

// Drops the leading "{seconds} " of each line, which depends on the clock.
std::string without_times(const std::string& text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        auto line = text.substr(pos, end - pos);
        auto space = line.find(' ');
        out += (space == std::string::npos ? line : line.substr(space + 1)) + "\n";
        pos = end + 1;
    }
    return out;
}

TEST(WebLog, LineFormatAndCutByCharacters) {
    EXPECT_EQ(web_log_line(1700000000, "suivi", "bonjour"), "1700000000 [suivi] bonjour\n");
    std::string a501(501, 'a');
    EXPECT_EQ(web_log_line(1, "t", a501), "1 [t] " + std::string(500, 'a') + "\n");
    std::string e500;
    for (int i = 0; i < 500; ++i) e500 += "é";
    EXPECT_EQ(web_log_line(1, "t", e500).size(), std::string("1 [t] \n").size() + 1000);
    EXPECT_EQ(web_log_line(1, "t", e500 + "é"), web_log_line(1, "t", e500));
    // The tag is never cut.
    std::string tag(600, 'x');
    EXPECT_EQ(web_log_line(1, tag, ""), "1 [" + tag + "] \n");
}

TEST(WebLog, CreatesTheFolderAndAppendsLines) {
    TempDir home;
    ScopedEnv env("HOME", home.path().c_str());
    web_log("suivi", "un");
    web_log("whatsapp", "[suivi] deux\ntrois");
    EXPECT_EQ(without_times(log_text(home)), "[suivi] un\n[whatsapp] [suivi] deux\ntrois\n");
    auto text = log_text(home);
    auto first_space = text.find(' ');
    long long seconds = std::stoll(text.substr(0, first_space));
    EXPECT_NEAR(seconds, std::time(nullptr), 5);
}

TEST(WebLog, SilentWithoutHomeOrWithAnUnwritableFolder) {
    {
        ScopedEnv env("HOME", nullptr);
        web_log("suivi", "perdu");  // must simply return
    }
    TempDir home;
    test::write_file(home.path() / "Library", "a file where a folder should be");
    ScopedEnv env("HOME", home.path().c_str());
    web_log("suivi", "perdu");
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Library/Logs"));
}

TEST(WebLog, LinesFromManyThreadsNeverMix) {
    TempDir home;
    ScopedEnv env("HOME", home.path().c_str());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) web_log("t" + std::to_string(t), std::string(400, static_cast<char>('a' + t)));
        });
    for (auto& th : threads) th.join();
    auto text = without_times(log_text(home));
    std::size_t lines = 0, pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        auto line = text.substr(pos, end - pos);
        char c = line[2];
        ASSERT_EQ(line, "[t" + std::string(1, c) + "] " + std::string(400, static_cast<char>('a' + (c - '0'))));
        ++lines;
        pos = end + 1;
    }
    EXPECT_EQ(lines, 1600u);
}

}  // namespace
}  // namespace quilmera
