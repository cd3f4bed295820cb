// wa_ingest on a real suivi.db: which messages are stored, edits, the chat
// upsert, the 30-day rule, and when "wa-updated" goes out.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "store_fixture.hpp"
#include "wa/capture_retry.hpp"
#include "wa/clock.hpp"

namespace quilmera {
namespace {

using test::msg;

class Ingest : public test::StoreFixture {
protected:
    Ingest() { start(); }

    std::int64_t ingest(json msgs) {
        auto answer = call("wa_ingest", {{"msgs", std::move(msgs)}});
        EXPECT_TRUE(answer) << answer.error();
        return answer ? answer->get<std::int64_t>() : -1;
    }
    std::vector<std::string> column(const std::string& sql) {
        auto db = app_.wa()->db.lock();
        return sql::read_text_column(*db, sql);
    }
    std::int64_t count(const std::string& sql) {
        auto db = app_.wa()->db.lock();
        return sql::query_int(*db, sql).value_or(-1);
    }
    std::int64_t updates() {
        auto events = take_events();
        return std::count_if(events.begin(), events.end(), [](const json& e) { return e["event"] == "wa-updated"; });
    }
    const std::int64_t now_ = now_unix();
};

TEST_F(Ingest, StoresValidMessagesAndSkipsIncompleteOnes) {
    auto stored = ingest({msg("a", "c1@c.us", now_, "bonjour",
                              {{"chat_name", "Léa"}, {"sender", "Léa"}, {"kind", "chat"}, {"quoted", "salut ?"}}),
                          msg("b", "g@g.us", now_, "", {{"is_group", true}, {"kind", "ptt"}, {"duration", 12}, {"from_me", true}}),
                          msg("", "c1@c.us", now_, "sans id"), msg("c", "", now_, "sans chat"),
                          msg("d", "c1@c.us", 0, "sans date"), msg("e", "c1@c.us", -5, "date négative")});
    EXPECT_EQ(stored, 2);
    EXPECT_EQ(updates(), 1);
    EXPECT_EQ(column("SELECT json_array(id, chat_id, moi, de, type, texte, duree, cite, analyse, audio_etat) "
                     "FROM messages ORDER BY n"),
              (std::vector<std::string>{R"(["a","c1@c.us",0,"Léa","chat","bonjour",0,"salut ?",0,null])",
                                        R"(["b","g@g.us",1,"","ptt","",12,"",0,null])"}));
    EXPECT_EQ(column("SELECT json_array(id, nom, groupe, dernier) FROM chats ORDER BY id"),
              (std::vector<std::string>{fmt::format(R"(["c1@c.us","Léa",0,{}])", now_),
                                        fmt::format(R"(["g@g.us","",1,{}])", now_)}));
    EXPECT_EQ(*app_.wa()->touched_chats.lock(), (std::set<std::string>{"c1@c.us", "g@g.us"}));
    EXPECT_TRUE(app_.wa()->pending);
    EXPECT_GE(app_.wa()->last_ingest, now_);
    EXPECT_EQ(column("SELECT chat || '|' || de || '|' || texte FROM fts WHERE fts MATCH 'bonjour'"),
              std::vector<std::string>{"Léa|Léa|bonjour"});
}

TEST_F(Ingest, ARepeatedBatchChangesNothingButStillUpdatesItsChats) {
    json batch = {msg("a", "c1", now_ - 100, "un", {{"chat_name", "Ancien nom"}, {"is_group", false}}),
                  msg("b", "c1", now_ - 50, "deux", {{"chat_name", "Ancien nom"}})};
    EXPECT_EQ(ingest(batch), 2);
    EXPECT_EQ(updates(), 1);
    app_.wa()->touched_chats.lock()->clear();
    app_.wa()->pending = false;
    auto last_ingest = app_.wa()->last_ingest.load();

    // Same messages, a newer name: nothing counted nor announced, the name follows.
    for (auto& m : batch) m["chat_name"] = "Nouveau nom";
    batch[0]["is_group"] = true;  // the group flag is never changed
    EXPECT_EQ(ingest(batch), 0);
    EXPECT_EQ(updates(), 0);
    EXPECT_TRUE(app_.wa()->touched_chats.lock()->empty());
    EXPECT_FALSE(app_.wa()->pending);
    EXPECT_EQ(app_.wa()->last_ingest, last_ingest);

    // An empty name keeps the stored one; an older message does not lower `dernier`.
    EXPECT_EQ(ingest({msg("z", "c1", now_ - 1000, "ancien", {{"chat_name", ""}})}), 1);
    EXPECT_EQ(column("SELECT json_array(nom, groupe, dernier) FROM chats"),
              std::vector<std::string>{fmt::format(R"(["Nouveau nom",0,{}])", now_ - 50)});
    EXPECT_EQ(count("SELECT count(*) FROM fts"), 3);
}

TEST_F(Ingest, EditsReplaceTheTextAndAskForANewAnalysis) {
    ASSERT_EQ(ingest({msg("a", "c1", now_, "rendez-vous lundi")}), 1);
    {
        auto db = app_.wa()->db.lock();
        ASSERT_TRUE(db->exec("UPDATE messages SET analyse=1"));
    }
    app_.wa()->touched_chats.lock()->clear();
    take_events();

    EXPECT_EQ(ingest({msg("a", "c1", now_, "rendez-vous mardi")}), 1);
    EXPECT_EQ(updates(), 1);
    EXPECT_EQ(column("SELECT texte || '|' || analyse FROM messages"), std::vector<std::string>{"rendez-vous mardi|0"});
    EXPECT_EQ(*app_.wa()->touched_chats.lock(), std::set<std::string>{"c1"});
    EXPECT_EQ(count("SELECT count(*) FROM fts WHERE fts MATCH 'lundi'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM fts WHERE fts MATCH 'mardi'"), 1);

    // An empty body never empties a message; the same text is no change.
    EXPECT_EQ(ingest({msg("a", "c1", now_, "")}), 0);
    EXPECT_EQ(ingest({msg("a", "c1", now_, "rendez-vous mardi")}), 0);
    EXPECT_EQ(column("SELECT texte FROM messages"), std::vector<std::string>{"rendez-vous mardi"});

    // A stored NULL text counts as different from any non-empty body.
    {
        auto db = app_.wa()->db.lock();
        ASSERT_TRUE(db->exec("UPDATE messages SET texte=NULL"));
    }
    EXPECT_EQ(ingest({msg("a", "c1", now_, "retrouvé")}), 1);
}

TEST_F(Ingest, MessagesOlderThanThirtyDaysAreNeverAnalysed) {
    const std::int64_t day = 86400;
    EXPECT_EQ(ingest({msg("old", "c", now_ - 31 * day, "x"), msg("edge", "c", now_ - 30 * day - 60, "x"),
                      msg("recent", "c", now_ - 29 * day, "x")}),
              3);
    EXPECT_EQ(column("SELECT id || '=' || analyse FROM messages ORDER BY n"),
              (std::vector<std::string>{"old=1", "edge=1", "recent=0"}));
}

TEST_F(Ingest, AMalformedBatchStoresNothing) {
    auto answer = call("wa_ingest", {{"msgs", {msg("a", "c", now_, "ok"), {{"id", "b"}, {"chat_id", "c"}, {"from_me", false}}}}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "invalid args `msgs` for command `wa_ingest`: missing field `ts`");
    EXPECT_EQ(count("SELECT count(*) FROM messages"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM chats"), 0);
    EXPECT_EQ(updates(), 0);
}


// A full disk part way: SQLite rolls the whole batch back, the call answers
// the error, and the batch waits in memory for the tick, which tries again
// after a pause that grows while the store refuses, and writes it once
// there is room again (the edit of a message too old for any pass to read
// again among it). The view hears of it both times.
TEST_F(Ingest, ABatchRefusedByAFullDiskIsWrittenByTheTickOnceThereIsRoom) {
    ASSERT_EQ(ingest({msg("avant", "c0", now_ - 3 * 86400, "déjà là")}), 1);
    take_events();
    app_.wa()->touched_chats.lock()->clear();
    app_.wa()->pending = false;

    json batch = json::array();
    for (int i = 0; i < 200; ++i)
        batch.push_back(msg(fmt::format("m{}", i), fmt::format("c{}", i % 5), now_, fmt::format("{} {}", i, std::string(400, 'x'))));
    batch.push_back(msg("avant", "c0", now_ - 3 * 86400, "corrigé"));
    // Room for three more pages: the batch runs out of it part way.
    auto room = [&](std::string pages) {
        auto db = app_.wa()->db.lock();
        if (pages.empty()) pages = std::to_string(*sql::query_int(*db, "PRAGMA page_count") + 3);
        ASSERT_TRUE(db->exec("PRAGMA max_page_count=" + pages));
    };
    room("");
    auto answer = call("wa_ingest", {{"msgs", batch}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "database or disk is full");
    EXPECT_EQ(column("SELECT id FROM messages"), std::vector<std::string>{"avant"});
    EXPECT_EQ(column("SELECT texte FROM messages"), std::vector<std::string>{"déjà là"});
    EXPECT_EQ(column("SELECT id FROM chats"), std::vector<std::string>{"c0"});
    EXPECT_EQ(count("SELECT count(*) FROM fts"), 1);
    EXPECT_TRUE(app_.wa()->touched_chats.lock()->empty());
    EXPECT_FALSE(app_.wa()->pending);
    EXPECT_EQ(updates(), 1);
    auto waiting = [&] {
        auto stats = (*call("wa_dashboard", json::object(), "shell"))["stats"];
        return stats["non_enregistres"].dump() + " " + stats["erreur_enregistrement"].get<std::string>();
    };
    EXPECT_EQ(waiting(), "201 le disque est plein");

    // Still no room: the tick keeps them, and tries again after a pause
    // that doubles from 10 s up to 30 s.
    for (std::int64_t at : {0, 10, 30, 60}) {
        write_unsaved_capture(app_, *app_.wa(), now_ + at);
        EXPECT_EQ(count("SELECT count(*) FROM messages"), 1);
    }
    EXPECT_EQ(waiting(), "201 le disque est plein");
    EXPECT_EQ(updates(), 0);
    room("1073741823");
    write_unsaved_capture(app_, *app_.wa(), now_ + 89);
    EXPECT_EQ(count("SELECT count(*) FROM messages"), 1);
    // A batch of the page's that the store takes: the next tick writes them.
    ASSERT_EQ(ingest({msg("neuf", "c0", now_, "neuf")}), 1);
    take_events();
    write_unsaved_capture(app_, *app_.wa(), now_ + 89);
    EXPECT_EQ(count("SELECT count(*) FROM messages"), 202);
    EXPECT_EQ(column("SELECT texte FROM messages WHERE id='avant'"), std::vector<std::string>{"corrigé"});
    EXPECT_EQ(count("SELECT count(*) FROM fts WHERE fts MATCH 'corrige'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM fts"), 202);
    EXPECT_EQ(*app_.wa()->touched_chats.lock(), (std::set<std::string>{"c0", "c1", "c2", "c3", "c4"}));
    EXPECT_TRUE(app_.wa()->pending);
    EXPECT_EQ(updates(), 1);
    EXPECT_EQ(waiting(), "0 ");
    EXPECT_NE(web_log_text().find(" [suivi] 201 message(s) en attente d’enregistrement : database or disk is full\n"),
              std::string::npos);
    EXPECT_NE(web_log_text().find(" [suivi] messages en attente enregistrés\n"), std::string::npos);

    // The page's next pass brings them again: nothing left to change.
    EXPECT_EQ(ingest(batch), 0);
}

}  // namespace
}  // namespace quilmera
