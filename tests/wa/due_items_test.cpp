// Reminders of due items and the follow-up badge, and the commands that
// change an item.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "followup_fixture.hpp"
#include "wa/due_items.hpp"

namespace quilmera {
namespace {

using test::exec_sql;
using test::local_ts;
using test::records_of;

// Two items that fall due together on 2024-06-03 at 09:00.
constexpr const char* kTwoDueAtNine =
    "INSERT INTO suivis(id, type, contact, quoi, echeance) VALUES"
    " (1, 'relance', 'Varek', 'Devis', '2024-06-03T09:00'), (2, 'rappel', 'Léa', 'Plans', '2024-06-03T09:00')";

class DueItems : public test::StoreFixture {
protected:
    DueItems() : zone_("Europe/Paris") {}

    // Notifications shown and badge counts sent since the last look.
    struct Shown {
        std::vector<json> notifications;
        std::vector<json> badges;
    };
    Shown take_shown() {
        auto records = platform_.take_records();
        Shown shown{records_of(records, "platform", "notify"), {}};
        for (const auto& event : records_of(records, "event", "badge")) shown.badges.push_back(event["payload"]);
        return shown;
    }

    json item_row(Wa& wa, int id) {
        auto db = wa.db.lock();
        auto stmt = db->prepare("SELECT fait, fait_le, echeance, notifie, date_manuelle FROM suivis WHERE id=?1");
        if (!stmt || !stmt->bind(1, id) || !*stmt->step()) return nullptr;
        auto value = [&](int column) -> json {
            if (stmt->column_type(column) == sql::ColumnType::Null) return nullptr;
            if (stmt->column_type(column) == sql::ColumnType::Text) return stmt->column_text(column);
            return stmt->column_int(column);
        };
        return {value(0), value(1), value(2), value(3), value(4)};
    }

    test::ScopedZone zone_;
};

TEST_F(DueItems, EachItemIsNotifiedOnceWhenDueAndCountedFromItsDay) {
    Wa& wa = start();
    exec_sql(wa,
             "INSERT INTO suivis(id, type, contact, quoi, echeance, fait) VALUES"
             " (1, 'relance', 'Varek', 'Relancer le devis', '2024-06-03', 0),"        // 09:00 today
             " (2, 'a_repondre', 'Léa', 'Répondre', NULL, 0),"                        // counted, never notified
             " (3, 'a_repondre', 'Noé', 'Confirmer', '2024-06-02T18:00', 0),"         // overdue
             " (4, 'attente', 'Atelier', 'Plans', '2024-06-03T14:00', 0),"            // today, later
             " (5, 'rappel', '', 'Demain', '2024-06-04', 0),"                         // tomorrow
             " (6, 'relance', 'Zoé', 'Illisible', '3 juin', 0),"                      // does not parse
             " (7, 'inconnu', 'Max', 'Autre type', '2024-06-01', 0),"
             " (8, 'relance', 'Fermé', 'Fermé', '2024-06-01', 1),"
             " (9, 'rappel', NULL, NULL, ' 2024-06-05 ', 0);");                       // blanks around a later day

    notify_due_items_at(app_, app_.wa(), local_ts(2024, 6, 3, 9, 0, 5));
    auto shown = take_shown();
    std::vector<json> expected = {
        {{"platform", "notify"}, {"title", "À relancer : Varek"}, {"body", "Relancer le devis"}, {"sound", "Glass"}},
        {{"platform", "notify"}, {"title", "À répondre : Noé"}, {"body", "Confirmer"}, {"sound", "Glass"}},
        {{"platform", "notify"}, {"title", "Rappel : Max"}, {"body", "Autre type"}, {"sound", "Glass"}},
    };
    EXPECT_EQ(shown.notifications, expected);
    EXPECT_EQ(shown.badges, std::vector<json>{json({"suivi", 5})});  // 1, 2, 3, 4 and 7

    // Nothing new a minute before 14:00; item 4 at 14:00, and only then.
    notify_due_items_at(app_, app_.wa(), local_ts(2024, 6, 3, 13, 59));
    shown = take_shown();
    EXPECT_TRUE(shown.notifications.empty());
    EXPECT_EQ(shown.badges, std::vector<json>{json({"suivi", 5})});
    notify_due_items_at(app_, app_.wa(), local_ts(2024, 6, 3, 14, 0));
    notify_due_items_at(app_, app_.wa(), local_ts(2024, 6, 3, 14, 1));
    shown = take_shown();
    ASSERT_EQ(shown.notifications.size(), 1u);
    EXPECT_EQ(shown.notifications[0]["title"], "Attendu de Atelier");
    EXPECT_EQ(item_row(wa, 4)[3], 1);

    // A row that cannot be read: no reminder, a zero badge.
    exec_sql(wa, "INSERT INTO suivis(id, type, quoi, echeance) VALUES(10, NULL, 'x', '2024-06-01')");
    notify_due_items_at(app_, app_.wa(), local_ts(2024, 6, 3, 15, 0));
    shown = take_shown();
    EXPECT_TRUE(shown.notifications.empty());
    EXPECT_EQ(shown.badges, std::vector<json>{json({"suivi", 0})});
}

TEST_F(DueItems, FiftyFallingDueTogetherAreAllShownEachOnce) {
    Wa& wa = start();
    std::string rows;
    for (int id = 1; id <= 50; ++id)
        rows += fmt::format("{}({}, 'rappel', 'Client {}', 'Appeler', '2024-06-03T09:00')", id == 1 ? "" : ",", id, id);
    exec_sql(wa, "INSERT INTO suivis(id, type, contact, quoi, echeance) VALUES" + rows);

    notify_due_items_at(app_, app_.wa(), local_ts(2024, 6, 3, 9, 0));
    auto shown = take_shown();
    ASSERT_EQ(shown.notifications.size(), 50u);
    for (int id = 1; id <= 50; ++id) EXPECT_EQ(shown.notifications[id - 1]["title"], fmt::format("Rappel : Client {}", id));
    EXPECT_EQ(test::count_rows(wa, "SELECT count(*) FROM suivis WHERE notifie=1"), 50);
    notify_due_items_at(app_, app_.wa(), local_ts(2024, 6, 3, 9, 1));
    EXPECT_TRUE(take_shown().notifications.empty());
}

TEST_F(DueItems, RemindersTheDesktopRefusesAreTriedAtEveryRunAndCountedInLinesThatThinOutAfterAnHour) {
    Wa& wa = start();
    exec_sql(wa, kTwoDueAtNine);
    const auto nine = local_ts(2024, 6, 3, 9, 0);
    const std::string no_server = "Le nom org.freedesktop.Notifications n’est pas pris";
    platform_.refuse_reminders(no_server);

    struct Run {
        std::int64_t after;               // seconds after nine
        std::optional<std::string> line;  // the refusal line this run writes
    };
    auto told = [](int count, const std::string& cause) {
        return fmt::format("{} rappel(s) non affiché(s) : {} ; nouvel essai automatique", count, cause);
    };
    // Two reminders refused at every run: told at once, then at most once a
    // minute in the first hour, once an hour after it; a new cause at the
    // next minute.
    const Run runs[] = {
        {0, told(2, no_server)},
        {10, {}},
        {59, {}},
        {60, told(2, no_server)},
        {61, {}},
        {3000, told(2, no_server)},
        {3599, told(2, no_server)},
        {3660, {}},
        {7198, {}},
        {7199, told(2, no_server)},
        {7200, {}},
        {7258, {}},
        {7259, told(2, "serveur occupé")},
        {7300, {}},
    };
    std::size_t seen = 0;
    auto new_lines = [&] {
        std::vector<std::string> lines;
        std::istringstream log(web_log_text());
        std::size_t index = 0;
        for (std::string line; std::getline(log, line);)
            if (line.find("rappel(s) non affiché(s)") != std::string::npos && index++ >= seen)
                lines.push_back(line.substr(line.find("[suivi] ") + 8));
        seen += lines.size();
        return lines;
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.after);
        if (run.after == 7200) platform_.refuse_reminders("serveur occupé");
        notify_due_items_at(app_, app_.wa(), nine + run.after);
        EXPECT_EQ(records_of(platform_.take_records(), "platform", "notify_refused").size(), 2u);
        EXPECT_EQ(new_lines(), run.line ? std::vector<std::string>{*run.line} : std::vector<std::string>{});
    }
    EXPECT_EQ(test::count_rows(wa, "SELECT count(*) FROM suivis WHERE notifie=0"), 2);

    // A closed item's reminder is no longer one left unshown.
    exec_sql(wa, "UPDATE suivis SET fait=1 WHERE id=1");
    notify_due_items_at(app_, app_.wa(), nine + 7259 + 3600);
    EXPECT_EQ(new_lines(), std::vector<std::string>{told(1, "serveur occupé")});

    // The desktop takes the last one: shown once, marked. The next refusal
    // starts a new count, told at once and then once a minute again.
    platform_.refuse_reminders(std::nullopt);
    platform_.take_records();
    notify_due_items_at(app_, app_.wa(), nine + 11000);
    notify_due_items_at(app_, app_.wa(), nine + 11010);
    EXPECT_EQ(take_shown().notifications.size(), 1u);
    EXPECT_EQ(item_row(wa, 2)[3], 1);
    exec_sql(wa, "UPDATE suivis SET notifie=0 WHERE id=2");
    platform_.refuse_reminders("serveur occupé");
    for (std::int64_t after : {11020, 11030, 11080})
        notify_due_items_at(app_, app_.wa(), nine + after);
    EXPECT_EQ(new_lines(), std::vector<std::string>(2, told(1, "serveur occupé")));
}

TEST_F(DueItems, AReminderOnItsWayIsNotHandedOverAgainAndANewDateNotifiesAgain) {
    Wa& wa = start();
    exec_sql(wa, kTwoDueAtNine);
    const auto now = local_ts(2024, 6, 3, 9, 30);
    // The desktop is slow to answer: a run in between hands over nothing.
    platform_.hold_reminders();
    notify_due_items_at(app_, app_.wa(), now);
    EXPECT_EQ(take_shown().notifications.size(), 2u);
    notify_due_items_at(app_, app_.wa(), now + 10);
    EXPECT_TRUE(take_shown().notifications.empty());
    EXPECT_EQ(test::count_rows(wa, "SELECT count(*) FROM suivis WHERE notifie=1"), 0);
    // Meanwhile the user moves item 2 to 09:15: the reminder that was on
    // its way was for the former date, and the new one notifies again.
    exec_sql(wa, "UPDATE suivis SET echeance='2024-06-03T09:15', notifie=0 WHERE id=2");
    platform_.release_reminders();
    EXPECT_EQ(item_row(wa, 1)[3], 1);
    EXPECT_EQ(item_row(wa, 2)[3], 0);
    notify_due_items_at(app_, app_.wa(), now + 20);
    auto shown = take_shown();
    ASSERT_EQ(shown.notifications.size(), 1u);
    EXPECT_EQ(shown.notifications[0]["title"], "Rappel : Léa");
    EXPECT_EQ(item_row(wa, 2)[3], 1);
}

TEST_F(DueItems, AShownReminderWhoseMarkTheStoreRefusesIsNotShownAgainUntilARestart) {
    Wa* wa = &start();
    exec_sql(*wa, kTwoDueAtNine);
    exec_sql(*wa,
             "INSERT INTO suivis(id, type, contact, quoi, echeance) VALUES(3, 'attente', 'Noé', 'Plans', '2024-06-02')");
    const auto nine = local_ts(2024, 6, 3, 9, 0);
    const std::string waiting =
        "[suivi] rappel(s) affiché(s), pas encore enregistré(s) : le disque refuse l’écriture ; nouvel essai automatique";
    auto waiting_lines = [&] {
        std::string log = web_log_text();
        std::size_t lines = 0;
        for (auto at = log.find(waiting); at != std::string::npos; at = log.find(waiting, at + 1)) ++lines;
        return lines;
    };
    auto marked = [&] { return test::count_rows(*wa, "SELECT count(*) FROM suivis WHERE notifie=1"); };

    // The store refuses every mark: each reminder shows once, over several
    // runs, and one line says the marks wait.
    exec_sql(*wa, "PRAGMA query_only=1");
    for (std::int64_t after : {0, 10, 20}) notify_due_items_at(app_, app_.wa(), nine + after);
    EXPECT_EQ(take_shown().notifications.size(), 3u);
    EXPECT_EQ(marked(), 0);
    EXPECT_EQ(waiting_lines(), 1u) << web_log_text();

    // A due date changed while its mark waits notifies again at the new date.
    exec_sql(*wa,
             "PRAGMA query_only=0; UPDATE suivis SET echeance='2024-06-03T09:15', notifie=0 WHERE id=2;"
             " PRAGMA query_only=1");
    notify_due_items_at(app_, app_.wa(), nine + 30);
    EXPECT_TRUE(take_shown().notifications.empty());
    notify_due_items_at(app_, app_.wa(), nine + 15 * 60);
    notify_due_items_at(app_, app_.wa(), nine + 15 * 60 + 10);
    auto shown = take_shown();
    ASSERT_EQ(shown.notifications.size(), 1u);
    EXPECT_EQ(shown.notifications[0]["title"], "Rappel : Léa");
    EXPECT_EQ(waiting_lines(), 1u);

    // Room again: the next run writes every mark, item 2's for its new date.
    exec_sql(*wa, "PRAGMA query_only=0");
    notify_due_items_at(app_, app_.wa(), nine + 16 * 60);
    EXPECT_TRUE(take_shown().notifications.empty());
    EXPECT_EQ(marked(), 3);
    EXPECT_EQ(item_row(*wa, 2), json({0, nullptr, "2024-06-03T09:15", 1, 0}));

    // Marks that wait live in memory only: a restart before room shows the
    // reminders again.
    exec_sql(*wa, "UPDATE suivis SET notifie=0; PRAGMA query_only=1");
    notify_due_items_at(app_, app_.wa(), nine + 17 * 60);
    EXPECT_EQ(take_shown().notifications.size(), 3u);
    wa = &start();
    exec_sql(*wa, "PRAGMA query_only=1");
    notify_due_items_at(app_, app_.wa(), nine + 18 * 60);
    notify_due_items_at(app_, app_.wa(), nine + 18 * 60 + 10);
    EXPECT_EQ(take_shown().notifications.size(), 3u);
    EXPECT_EQ(waiting_lines(), 3u);  // once per spell of waiting marks
    exec_sql(*wa, "PRAGMA query_only=0");
}

TEST_F(DueItems, SettingTheDueDateByHandReArmsTheReminder) {
    Wa& wa = start();
    exec_sql(wa, "INSERT INTO suivis(id, type, contact, quoi, echeance, notifie) VALUES(1, 'relance', 'Varek', 'Devis', '2024-06-01', 1)");

    struct Case {
        const char* echeance;
        json stored;  // the due date after the call
        bool refused;
    };
    const Case cases[] = {
        {"  2024-06-03  ", "2024-06-03", false},
        {"2024-06-03 14:30", "2024-06-03 14:30", false},
        {"3 juin", "2024-06-03 14:30", true},
        {"2024-02-30", "2024-06-03 14:30", true},
        {"   ", nullptr, false},
        {"", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.echeance);
        exec_sql(wa, "UPDATE suivis SET notifie=1, date_manuelle=0 WHERE id=1");
        auto answer = call("wa_item_due", {{"id", 1}, {"echeance", c.echeance}}, "shell");
        if (c.refused) {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), "Date invalide.");
            EXPECT_EQ(item_row(wa, 1), json({0, nullptr, c.stored, 1, 0}));
            continue;
        }
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, nullptr);
        // Already past: the reminder that the command runs shows it again.
        EXPECT_EQ(item_row(wa, 1), json({0, nullptr, c.stored, c.stored.is_null() ? 0 : 1, 1}));
        EXPECT_EQ(take_shown().notifications.size(), c.stored.is_null() ? 0u : 1u);
    }
}

TEST_F(DueItems, ClosingAndReopeningAnItem) {
    Wa& wa = start();
    exec_sql(wa, "INSERT INTO suivis(id, type, quoi, echeance) VALUES(1, 'a_repondre', 'Répondre', NULL)");

    ASSERT_TRUE(call("wa_item_done", {{"id", 1}, {"done", true}}, "shell"));
    auto closed = item_row(wa, 1);
    EXPECT_EQ(closed[0], 1);
    EXPECT_NEAR(closed[1].get<double>(), static_cast<double>(now_unix()), 5);
    EXPECT_EQ(take_shown().badges, std::vector<json>{json({"suivi", 0})});

    ASSERT_TRUE(call("wa_item_done", {{"id", 1}, {"done", false}}, "shell"));
    EXPECT_EQ(item_row(wa, 1), json({0, nullptr, nullptr, 0, 0}));
    EXPECT_EQ(take_shown().badges, std::vector<json>{json({"suivi", 1})});

    // An id that matches nothing changes nothing and is not an error.
    EXPECT_EQ(*call("wa_item_done", {{"id", 99}, {"done", true}}, "shell"), nullptr);
    EXPECT_EQ(*call("wa_item_due", {{"id", 99}, {"echeance", "2024-06-03"}}, "shell"), nullptr);
    // A store that refuses to write is said in French, and nothing changes.
    exec_sql(wa, "PRAGMA query_only=1");
    for (const char* command : {"wa_item_done", "wa_item_due"}) {
        auto refused = call(command, {{"id", 1}, {"done", true}, {"echeance", "2024-06-03"}}, "shell");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "le disque refuse l’écriture");
    }
    exec_sql(wa, "PRAGMA query_only=0");
    EXPECT_EQ(item_row(wa, 1), json({0, nullptr, nullptr, 0, 0}));
    // Any other database error is answered in the database's words.
    exec_sql(wa, "DROP TABLE suivis");
    auto failed = call("wa_item_done", {{"id", 1}, {"done", true}}, "shell");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("no such table: suivis"), std::string::npos) << failed.error();
}

}  // namespace
}  // namespace quilmera
