// Reminders of due items and the follow-up badge, and the commands that
// change an item.

#include <gtest/gtest.h>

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

TEST_F(DueItems, AReminderTheDesktopRefusesStaysToShowAndIsLoggedOnceAMinute) {
    Wa& wa = start();
    exec_sql(wa, kTwoDueAtNine);
    const auto nine = local_ts(2024, 6, 3, 9, 0);
    platform_.refuse_reminders("Le nom org.freedesktop.Notifications n’est pas pris");
    auto refusals = [&] {
        std::size_t lines = 0;
        std::string text = web_log_text();
        for (auto at = text.find("rappel(s) non affiché(s)"); at != std::string::npos;
             at = text.find("rappel(s) non affiché(s)", at + 1))
            ++lines;
        return lines;
    };
    // Tried at every run; one line for the first minute's refusals, then
    // one for those of the next.
    for (std::int64_t after : {0, 10, 20, 59}) {
        notify_due_items_at(app_, app_.wa(), nine + after);
        EXPECT_EQ(records_of(platform_.take_records(), "platform", "notify_refused").size(), 2u);
    }
    EXPECT_EQ(test::count_rows(wa, "SELECT count(*) FROM suivis WHERE notifie=0"), 2);
    EXPECT_EQ(refusals(), 1u);
    EXPECT_NE(web_log_text().find(" [suivi] 1 rappel(s) non affiché(s) : Le nom org.freedesktop.Notifications n’est pas "
                                  "pris ; nouvel essai automatique"),
              std::string::npos)
        << web_log_text();
    notify_due_items_at(app_, app_.wa(), nine + 60);
    EXPECT_EQ(refusals(), 2u);
    EXPECT_NE(web_log_text().find(" [suivi] 8 rappel(s) non affiché(s)"), std::string::npos) << web_log_text();

    // The desktop takes them: shown once each, then marked.
    platform_.refuse_reminders(std::nullopt);
    platform_.take_records();
    notify_due_items_at(app_, app_.wa(), nine + 70);
    notify_due_items_at(app_, app_.wa(), nine + 80);
    EXPECT_EQ(take_shown().notifications.size(), 2u);
    EXPECT_EQ(test::count_rows(wa, "SELECT count(*) FROM suivis WHERE notifie=1"), 2);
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

    // A mark the store refuses: the reminder shows again at the next run.
    exec_sql(wa, "UPDATE suivis SET notifie=0 WHERE id=1; PRAGMA query_only=1");
    notify_due_items_at(app_, app_.wa(), now + 30);
    notify_due_items_at(app_, app_.wa(), now + 40);
    EXPECT_EQ(take_shown().notifications.size(), 2u);
    exec_sql(wa, "PRAGMA query_only=0");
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
