// `wa_dashboard` as the pages call it: the day chosen, the day's summary and
// conversations, the items in display order, the counters, and each part
// falling back on its own.

#include <gtest/gtest.h>

#include "followup_fixture.hpp"
#include "wa/store_access.hpp"

namespace quilmera {
namespace {

using test::exec_sql;
using test::local_ts;

// Fixture that runs every test in the Paris zone, so wa_dashboard's day boundaries and SQLite's
// localtime agree with the times built by local_ts.
class Dashboard : public test::StoreFixture {
protected:
    // The zone is set before any test body runs and is restored when the fixture is destroyed.
    Dashboard() : zone_("Europe/Paris") {}

    // Calls the command as the shell page and throws on an error answer, so a failing command
    // stops the test instead of being compared as data. The empty default asks for no day, which
    // falls back to today.
    json dashboard(json args = json::object()) {
        auto answer = call("wa_dashboard", std::move(args), "shell");
        if (!answer) throw std::runtime_error(answer.error());
        return *answer;
    }

    test::ScopedZone zone_;
};

TEST_F(Dashboard, AnEmptyStoreAndDaysThatAreNotDatesGiveTodayWithEmptyParts) {
    start();
    // The expected day comes from the same clock and day rule as the command, so "day" and "today"
    // match on any run date.
    std::string today = day_of_ts(now_unix());
    json expected = {
        {"chats", json::array()}, {"day", today}, {"days", json::array()}, {"items", json::array()}, {"maj", 0},
        {"progress", initial_progress()}, {"resume", ""}, {"today", today},
        {"stats", {{"a_analyser", 0}, {"analyse_en_cours", false}, {"derniere_analyse", 0}, {"derniere_synchro", 0},
                   {"erreur_enregistrement", ""}, {"non_enregistres", 0}, {"statut", ""}, {"total", 0},
                   {"vocaux_en_cours", 0}}},
    };
    // Each argument falls back to today with every part empty or zero: no key, null, an empty
    // string, an impossible month and day, trailing text, a trailing space and a word. Only an
    // exact, real date is taken.
    for (json args : {json::object(), json{{"day", nullptr}}, json{{"day", ""}}, json{{"day", "2024-13-45"}},
                      json{{"day", "2024-06-03&mode=soir"}}, json{{"day", "2024-06-03 "}}, json{{"day", "demain"}}}) {
        EXPECT_EQ(dashboard(args), expected) << args;
    }
    // A well-formed day is kept even when the store holds nothing for it.
    EXPECT_EQ(dashboard({{"day", "2024-06-03"}})["day"], "2024-06-03");
}

TEST_F(Dashboard, TheDaysConversationsTakeTheirSummaryFromTheDaysList) {
    Wa& wa = start();
    // Message 5, at 23:59:59 on June 2, is left out of June 3's conversations but makes June 2
    // appear in "days". Message 2, at 23:59:59 on June 3, still counts for June 3. Message 4's
    // chat has no chats row.
    exec_sql(wa, fmt::format(
        "INSERT INTO chats(id, nom, groupe) VALUES('a@c.us', 'Atelier', 0), ('g@g.us', 'Groupe Nord', 1);"
        "INSERT INTO messages(id, chat_id, ts, moi, type, audio_etat, analyse) VALUES"
        " ('1', 'a@c.us', {0}, 0, 'chat', NULL, 1), ('2', 'a@c.us', {1}, 1, 'ptt', 'file', 0),"
        " ('3', 'g@g.us', {2}, 0, 'audio', 'fait', 1), ('4', 'x@c.us', {3}, 0, 'chat', NULL, 0),"
        " ('5', 'a@c.us', {4}, 0, 'chat', NULL, 1);",
        local_ts(2024, 6, 3, 9), local_ts(2024, 6, 3, 23, 59, 59), local_ts(2024, 6, 3, 12), local_ts(2024, 6, 3, 0),
        local_ts(2024, 6, 2, 23, 59, 59)));

    // Each case stores one conversations text and gives the summaries expected for the two named
    // chats.
    struct Case {
        const char* conversations;  // the stored list, NULL for no summary row
        const char* summary_of_a;
        const char* summary_of_g;
    };
    // In the first case the first entry for a chat wins, a non-object entry is skipped, a
    // non-string summary reads as empty and an entry without "resume" gives none. In the second
    // case an entry without chat_id is ignored. Text that is not JSON, or JSON that is not an
    // array, gives no summaries at all.
    const Case cases[] = {
        {R"([{"chat_id":"a@c.us","resume":"premier"},{"chat_id":"a@c.us","resume":"second"},)"
         R"(3,{"chat_id":"g@g.us","resume":7},{"chat_id":"x@c.us"}])", "premier", ""},
        {R"([{"nom":"sans id","resume":"non"},{"chat_id":"g@g.us","resume":"réunion"}])", "", "réunion"},
        {"pas du JSON", "", ""},
        {R"({"chat_id":"a@c.us","resume":"objet"})", "", ""},
        {nullptr, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conversations ? c.conversations : "no row");
        // Rapports is cleared on each pass, so only the current case's row is read.
        exec_sql(wa, "DELETE FROM rapports");
        if (c.conversations) {
            auto db = wa.db.lock();
            auto stmt = db->prepare("INSERT INTO rapports(jour, resume, conversations, maj) VALUES('2024-06-03', 'Journée', ?1, 42)");
            ASSERT_TRUE(stmt && stmt->bind(1, c.conversations) && stmt->run());
        }
        json d = dashboard({{"day", "2024-06-03"}});
        // The day's summary and maj come from the row whatever its conversations column holds.
        EXPECT_EQ(d["resume"], c.conversations ? "Journée" : "");
        EXPECT_EQ(d["maj"], c.conversations ? 42 : 0);
        EXPECT_EQ(d["chats"], json::parse(fmt::format(R"([
            {{"dernier":{},"groupe":false,"id":"a@c.us","messages":2,"nom":"Atelier","recu":1,"resume":"{}","vocaux":1}},
            {{"dernier":{},"groupe":true,"id":"g@g.us","messages":1,"nom":"Groupe Nord","recu":1,"resume":"{}","vocaux":1}},
            {{"dernier":{},"groupe":false,"id":"x@c.us","messages":1,"nom":"x@c.us","recu":1,"resume":"","vocaux":0}}])",
            local_ts(2024, 6, 3, 23, 59, 59), c.summary_of_a, local_ts(2024, 6, 3, 12), c.summary_of_g,
            local_ts(2024, 6, 3, 0))));
    }

    json d = dashboard({{"day", "2024-06-03"}});
    // Days with messages, newest first.
    EXPECT_EQ(d["days"], json({"2024-06-03", "2024-06-02"}));
    // Stats cover the whole store: 5 messages in all. Two have analyse=0 (messages 2 and 4). One
    // has audio_etat 'file' (message 2); 'fait' does not count.
    EXPECT_EQ(d["stats"]["total"], 5);
    EXPECT_EQ(d["stats"]["a_analyser"], 2);
    EXPECT_EQ(d["stats"]["vocaux_en_cours"], 1);
}

TEST_F(Dashboard, AnUnnamedChatIsNamedByItsIdAsInTheExports) {
    Wa& wa = start();
    // An empty name, a NULL name, no chats row and a real name, with last messages at 12, 11, 10
    // and 9 h, so the list order follows these times.
    exec_sql(wa, fmt::format(
        "INSERT INTO chats(id, nom) VALUES('vide@c.us', ''), ('nul@c.us', NULL), ('nom@c.us', 'Atelier');"
        "INSERT INTO messages(id, chat_id, ts, moi, type) VALUES"
        " ('1', 'vide@c.us', {0}, 0, 'chat'), ('2', 'nul@c.us', {1}, 0, 'chat'),"
        " ('3', 'sans-ligne@c.us', {2}, 0, 'chat'), ('4', 'nom@c.us', {3}, 0, 'chat');",
        local_ts(2024, 6, 3, 12), local_ts(2024, 6, 3, 11), local_ts(2024, 6, 3, 10), local_ts(2024, 6, 3, 9)));

    json chats = dashboard({{"day", "2024-06-03"}})["chats"];
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& chat : chats) names.emplace_back(chat["id"], chat["nom"]);
    EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{{"vide@c.us", "vide@c.us"},
                                                                        {"nul@c.us", "nul@c.us"},
                                                                        {"sans-ligne@c.us", "sans-ligne@c.us"},
                                                                        {"nom@c.us", "Atelier"}}));
    // The stored name stays as captured.
    auto db = wa.db.lock();
    EXPECT_EQ(sql::read_text_column(*db, "SELECT nom FROM chats WHERE id='vide@c.us'"), std::vector<std::string>{""});
}

// Items 4 and 5 were closed 11 and 13 hours before now.
TEST_F(Dashboard, ItemsOpenFirstThenByDueDateTextAndRecentlyClosedOnly) {
    Wa& wa = start();
    auto now = now_unix();
    exec_sql(wa, fmt::format(
        "INSERT INTO suivis(id, type, chat_id, contact, quoi, echeance, priorite, cree, fait, fait_le, depuis, message) VALUES"
        " (1, 'rappel', NULL, NULL, NULL, NULL, NULL, 10, 0, NULL, NULL, NULL),"
        " (2, 'relance', 'a@c.us', 'Léa', 'Relancer', '2024-06-03T14:00', 'haute', 11, 0, NULL, '2024-06-01', 'm1'),"
        " (3, 'attente', '', '', 'Devis', '2024-06-03', NULL, 12, 0, NULL, NULL, NULL),"
        " (4, 'a_repondre', '', '', 'Fermé il y a 11 h', '2024-01-01', NULL, 13, 1, {}, NULL, NULL),"
        " (5, 'a_repondre', '', '', 'Fermé il y a 13 h', '2024-01-01', NULL, 14, 1, {}, NULL, NULL),"
        " (6, 'rappel', '', '', 'Vide', '', NULL, 15, 0, NULL, NULL, NULL);",
        now - 11 * 3600, now - 13 * 3600));

    json items = dashboard()["items"];
    std::vector<int> order;
    for (const auto& item : items) order.push_back(item["id"]);
    // Open items come first, ordered by due date as text: '2024-06-03' sorts before
    // '2024-06-03T14:00'. Undated items 1 (NULL) and 6 (empty) follow. The item closed 11 hours
    // ago comes last, and the one closed 13 hours ago is dropped.
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 6, 4}));
    EXPECT_EQ(items[1], json({{"chat_id", "a@c.us"}, {"contact", "Léa"}, {"cree", 11}, {"depuis", "2024-06-01"},
                              {"echeance", "2024-06-03T14:00"}, {"fait", false}, {"id", 2}, {"message", "m1"},
                              {"priorite", "haute"}, {"quoi", "Relancer"}, {"type", "relance"}}));
    // A NULL priority reads as "normale".
    EXPECT_EQ(items[2]["priorite"], "normale");
    EXPECT_EQ(items[4]["fait"], true);

    // One unreadable item empties the list; the rest of the object stays.
    exec_sql(wa, "INSERT INTO suivis(id, type, cree) VALUES(7, NULL, 16)");
    // The running flag and the status text are what feed "analyse_en_cours" and "statut" in stats.
    wa.running = true;
    *wa.status_text.lock() = "Analyse en cours";
    json d = dashboard();
    EXPECT_EQ(d["items"], json::array());
    EXPECT_EQ(d["stats"]["analyse_en_cours"], true);
    EXPECT_EQ(d["stats"]["statut"], "Analyse en cours");
}

TEST_F(Dashboard, WithoutTheStoreTheCommandAnswersTheStoreError) {
    // No start() here, so the command meets a store that was never opened.
    auto answer = call("wa_dashboard", json::object(), "shell");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kStoreNotStarted);
}

}  // namespace
}  // namespace quilmera
