// The follow-up side of the store through the headless host, at a local
// time of 20:30 (the zone is chosen for it): due reminders and the badge,
// the Markdown copies, the two pop-ups once per day each, across a restart.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/host_process.hpp"
#include "support/temp_dir.hpp"
#include "wa/clock.hpp"
#include "wa/schema.hpp"
#include "wa/sqlite.hpp"

namespace quilmera {
namespace {

using test::shell_call;
using test::TempDir;

// A zone in which the local time is about `minute_of_day` now.
struct Zone {
    std::string tz;
    std::int64_t offset = 0;  // local minus UTC, seconds
};
Zone zone_at(int minute_of_day) {
    std::int64_t utc_minute = (now_unix() / 60) % 1440;
    std::int64_t offset = ((minute_of_day - utc_minute) % 1440 + 1440 + 720) % 1440 - 720;
    std::int64_t a = std::abs(offset);
    // POSIX writes the offset west of UTC: "-05:30" is 5 h 30 ahead.
    return {fmt::format("QLM{}{:02}:{:02}", offset >= 0 ? "-" : "+", a / 60, a % 60), offset * 60};
}

std::string day_at(std::int64_t local_seconds) {
    return date::format("%Y-%m-%d", date::sys_days(date::floor<date::days>(date::sys_seconds(std::chrono::seconds(local_seconds)))));
}

json resume_call(int id, const std::string& cmd, json args) {
    json c = shell_call(id, cmd, std::move(args));
    c["window"] = "resume";
    c["webview"] = "resume";
    c["url"] = "/resume.html?mode=matin&day=&key=";
    return c;
}

std::vector<json> windows_opened(const test::HostRun& run) {
    std::vector<json> views;
    for (const auto& record : run.of_kind("platform", "create_webview"))
        if (record["webview"] == "resume") views.push_back(record["url"]);
    return views;
}

TEST(FollowUpThroughTheHost, RemindersCopiesAndPopUpsOncePerDay) {
    TempDir home;
    Zone zone = zone_at(20 * 60 + 30);
    std::int64_t now = now_unix();
    std::string today = day_at(now + zone.offset);
    std::string yesterday = day_at(now + zone.offset - 86400);
    auto data = test::data_folder(home.path());
    std::filesystem::create_directories(data / "whatsapp");
    test::write_file(data / "settings.json", R"({"prenom": "Varek"})");
    {
        auto db = sql::Db::open(data / "whatsapp/suivi.db");
        ASSERT_TRUE(db && apply_schema(*db));
        ASSERT_TRUE(db->exec(fmt::format(
            "INSERT INTO chats(id, nom, groupe) VALUES('33600000001@c.us', 'Atelier/Nord', 0);"
            "INSERT INTO messages(id, chat_id, ts, moi, de, type, texte, analyse) VALUES"
            " ('m1', '33600000001@c.us', {0}, 0, 'Léa', 'chat', 'Le devis ?', 1),"
            " ('m2', '33600000001@c.us', {1}, 1, '', 'chat', 'Demain matin', 1);"
            "INSERT INTO rapports(jour, resume) VALUES('{2}', 'hier'), ('{3}', 'aujourd''hui');"
            "INSERT INTO suivis(type, contact, quoi, echeance, cree) VALUES"
            " ('relance', 'Léa', 'Relancer le devis', '{2}', 1), ('attente', 'Noé', 'Plans', '{3}T00:00', 1),"
            " ('rappel', 'Max', 'Plus tard', '2999-01-01', 1), ('a_repondre', 'Zoé', 'Répondre', NULL, 1);",
            now - 7200, now - 3600, yesterday, today)));
    }
    std::map<std::string, std::string> env{{"TZ", zone.tz}};

    // The first tick at start opens the morning pop-up; acknowledged, the
    // tick asked for opens the evening one; acknowledged too, a tick after
    // that (the one asked for, then one of the test's) opens nothing.
    const json summary_window = {{"platform", "create_webview"}, {"webview", "resume"}};
    auto run = test::run_host(home.path(),
                              {{{"id", 1}, {"until", summary_window}},
                               resume_call(2, "wa_popup_ok", {{"mode", "matin"}, {"key", today}}),
                               shell_call(3, "wa_analyze"),
                               {{"id", 4}, {"until", summary_window}, {"count", 2}},
                               resume_call(5, "wa_popup_ok", {{"mode", "soir"}, {"key", today}}),
                               shell_call(6, "wa_analyze"),
                               shell_call(7, "wa_open_texts"),
                               {{"id", 8}, {"until", {{"event", "badge"}}}, {"count", 3}},
                               {{"id", 9}, {"until", {{"platform", "system_tool"}}}},
                               {{"id", 10}, {"tick", true}}},
                              env);
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    for (int wait : {1, 4, 8, 9, 10}) EXPECT_TRUE(run.answer(wait)->contains("ok")) << *run.answer(wait);

    auto notifications = run.of_kind("platform", "notify");
    ASSERT_EQ(notifications.size(), 2u) << json(notifications);
    EXPECT_EQ(notifications[0], json({{"platform", "notify"}, {"title", "À relancer : Léa"}, {"body", "Relancer le devis"},
                                      {"sound", "Glass"}}));
    EXPECT_EQ(notifications[1]["title"], "Attendu de Noé");
    auto badges = run.of_kind("event", "badge");
    ASSERT_GE(badges.size(), 3u);  // one per tick
    for (const auto& badge : badges) EXPECT_EQ(badge["payload"], json({"suivi", 3}));

    EXPECT_EQ(windows_opened(run),
              (std::vector<json>{fmt::format("quilmera://localhost/resume.html?mode=matin&day={0}&key={1}", yesterday, today),
                                 fmt::format("quilmera://localhost/resume.html?mode=soir&day={0}&key={0}", today)}));
    EXPECT_EQ(run.of_kind("platform", "close_window").size(), 2u);
    auto texte = data / "whatsapp/texte";
    ASSERT_EQ(run.of_kind("platform", "system_tool").size(), 1u);
    EXPECT_EQ(run.of_kind("platform", "system_tool")[0]["argv"], json({"open", texte.string()}));

    std::string copy = test::read_file(texte / "Atelier_Nord (000001).md");
    EXPECT_NE(copy.find("# Atelier/Nord\n\nConversation WhatsApp · 33600000001@c.us · 2 message(s)\n"), std::string::npos) << copy;
    EXPECT_NE(copy.find("] Léa : Le devis ?\n"), std::string::npos) << copy;
    EXPECT_NE(copy.find("] Varek : Demain matin\n"), std::string::npos) << copy;

    // A restart the same evening: both pop-ups were acknowledged, both items notified.
    auto again = test::run_host(home.path(), {{{"id", 1}, {"tick", true}}}, env);
    ASSERT_EQ(again.exit_code, 0) << again.stderr_text;
    EXPECT_TRUE(windows_opened(again).empty());
    EXPECT_TRUE(again.of_kind("platform", "notify").empty());
    EXPECT_EQ(again.of_kind("event", "badge").at(0)["payload"], json({"suivi", 3}));
}

}  // namespace
}  // namespace quilmera
