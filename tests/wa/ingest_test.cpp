// wa_ingest on a real suivi.db: which messages are stored, edits, the chat
// upsert, the 30-day rule, and when "wa-updated" goes out.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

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
    // What the follow-up view says waits: the count, then the cause.
    std::string waiting() {
        auto stats = (*call("wa_dashboard", json::object(), "shell"))["stats"];
        return stats["non_enregistres"].dump() + " " + stats["erreur_enregistrement"].get<std::string>();
    }
    // A disk gone read-only, or back.
    void read_only(bool on) { ASSERT_TRUE(app_.wa()->db.lock()->exec(on ? "PRAGMA query_only=ON" : "PRAGMA query_only=OFF")); }
    // Room for `pages` pages in all ("": three more than the store has).
    void room(std::string pages) {
        auto db = app_.wa()->db.lock();
        if (pages.empty()) pages = std::to_string(*sql::query_int(*db, "PRAGMA page_count") + 3);
        ASSERT_TRUE(db->exec("PRAGMA max_page_count=" + pages));
    }
    static constexpr const char* kAllRoom = "1073741823";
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

    auto page_batch = [&](const std::string& prefix) {
        json batch = json::array();
        for (int i = 0; i < 200; ++i)
            batch.push_back(msg(fmt::format("{}{}", prefix, i), fmt::format("c{}", i % 5), now_,
                                fmt::format("{} {}", i, std::string(400, 'x'))));
        return batch;
    };
    json batch = page_batch("m");
    batch.push_back(msg("avant", "c0", now_ - 3 * 86400, "corrigé"));
    // Room for three more pages: the batch runs out of it part way.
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
    EXPECT_EQ(waiting(), "201 le disque est plein");

    // No room at the tick's tries: it keeps them, and tries again after a
    // pause that doubles from 10 s up to 30 s and stays at 30 s. Room comes
    // back between two tries: nothing is written before the pause allows,
    // all of it at the time it does. Each case starts on a fresh pause,
    // with a batch of its own.
    struct Case {
        std::vector<std::int64_t> full;  // the tries with no room, from the case's start
        std::int64_t room;               // room back, and a tick too early to write
        std::int64_t written;            // the first tick that writes
    };
    const std::vector<Case> cases = {
        {{0}, 5, 10},
        {{0, 10}, 15, 30},
        {{0, 10, 30, 60}, 75, 90},
        {{0, 10, 30, 60, 90}, 100, 120},
    };
    std::int64_t stored = 1;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(fmt::format("case {}", k));
        const std::int64_t start = now_ + 1000 * static_cast<std::int64_t>(k);
        if (k > 0) {
            room("");
            ASSERT_FALSE(call("wa_ingest", {{"msgs", page_batch(fmt::format("k{}-", k))}}));
        }
        const std::int64_t held = k == 0 ? 201 : 200;
        take_events();
        for (auto at : c.full) {
            room("");
            write_unsaved_capture(app_, *app_.wa(), start + at);
            EXPECT_EQ(count("SELECT count(*) FROM messages"), stored) << "at " << at;
        }
        EXPECT_EQ(waiting(), fmt::format("{} le disque est plein", held));
        room(kAllRoom);
        for (auto at : {c.room, c.written - 1}) {
            write_unsaved_capture(app_, *app_.wa(), start + at);
            EXPECT_EQ(count("SELECT count(*) FROM messages"), stored) << "at " << at;
        }
        EXPECT_EQ(updates(), 0);
        write_unsaved_capture(app_, *app_.wa(), start + c.written);
        stored += k == 0 ? 200 : held;
        EXPECT_EQ(count("SELECT count(*) FROM messages"), stored);
        EXPECT_EQ(updates(), 1);
        EXPECT_EQ(waiting(), "0 ");
        if (k > 0) continue;
        EXPECT_EQ(column("SELECT texte FROM messages WHERE id='avant'"), std::vector<std::string>{"corrigé"});
        EXPECT_EQ(count("SELECT count(*) FROM fts WHERE fts MATCH 'corrige'"), 1);
        EXPECT_EQ(count("SELECT count(*) FROM fts"), 201);
        EXPECT_EQ(*app_.wa()->touched_chats.lock(), (std::set<std::string>{"c0", "c1", "c2", "c3", "c4"}));
        EXPECT_TRUE(app_.wa()->pending);
    }
    EXPECT_NE(web_log_text().find(" [suivi] 201 message(s) en attente d’enregistrement : database or disk is full\n"),
              std::string::npos);
    EXPECT_NE(web_log_text().find(" [suivi] messages en attente enregistrés\n"), std::string::npos);

    // A batch of the page's that the store takes in the pause: the next
    // tick writes what waits at once.
    room("");
    ASSERT_FALSE(call("wa_ingest", {{"msgs", page_batch("r")}}));
    write_unsaved_capture(app_, *app_.wa(), now_ + 9000);
    room(kAllRoom);
    ASSERT_EQ(ingest({msg("neuf", "c0", now_, "neuf")}), 1);
    write_unsaved_capture(app_, *app_.wa(), now_ + 9001);
    EXPECT_EQ(count("SELECT count(*) FROM messages"), stored + 201);
    EXPECT_EQ(waiting(), "0 ");

    // The page's next pass brings them again: nothing left to change.
    EXPECT_EQ(ingest(batch), 0);
}

// A store that refuses every write (a disk gone read-only) refuses the
// whole batch: none of it is answered as stored, all of it waits and is
// written once the store takes writes again. A row the store refuses for
// itself (a constraint) skips only that message.
TEST_F(Ingest, AStoreRefusingWritesRefusesTheBatchAndABadRowOnlyItself) {
    ASSERT_EQ(ingest({msg("a", "c1", now_, "avant")}), 1);
    read_only(true);
    auto refused = call("wa_ingest", {{"msgs", {msg("n1", "c1", now_, "un"), msg("n2", "c2", now_, "deux"),
                                                msg("a", "c1", now_, "après")}}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "attempt to write a readonly database");
    EXPECT_EQ(waiting(), "3 le disque refuse l’écriture");
    write_unsaved_capture(app_, *app_.wa(), now_);
    EXPECT_EQ(column("SELECT id || '=' || texte FROM messages"), std::vector<std::string>{"a=avant"});

    read_only(false);
    write_unsaved_capture(app_, *app_.wa(), now_ + 10);
    EXPECT_EQ(column("SELECT id || '=' || texte FROM messages ORDER BY id"),
              (std::vector<std::string>{"a=après", "n1=un", "n2=deux"}));
    EXPECT_EQ(waiting(), "0 ");

    {
        auto db = app_.wa()->db.lock();
        ASSERT_TRUE(db->exec("CREATE TEMP TRIGGER refuse_one BEFORE INSERT ON messages WHEN NEW.id='mauvais' "
                             "BEGIN SELECT RAISE(ABORT, 'refusé'); END"));
    }
    EXPECT_EQ(ingest({msg("x1", "c1", now_, "x"), msg("mauvais", "c1", now_, "x"), msg("x2", "c1", now_, "x")}), 2);
    EXPECT_EQ(column("SELECT id FROM messages WHERE texte='x' ORDER BY id"), (std::vector<std::string>{"x1", "x2"}));
    EXPECT_EQ(waiting(), "0 ");
}

// What waits is what the store does not hold yet: a refused batch's
// records that the store holds already as they are (the same text, or no
// text for a stored message) neither wait nor count; one that brings a
// message's stored text back leaves no older record of it to write.
TEST_F(Ingest, RecordsTheStoreHoldsAlreadyAsTheyAreDoNotWait) {
    ASSERT_EQ(ingest({msg("pareil", "c", now_, "texte"), msg("vide", "c", now_, "texte"),
                      msg("modifie", "c", now_, "avant"), msg("retour", "c", now_, "stocké")}),
              4);
    read_only(true);
    ASSERT_FALSE(call("wa_ingest", {{"msgs", {msg("retour", "c", now_, "modifié")}}}));
    EXPECT_EQ(waiting(), "1 le disque refuse l’écriture");
    ASSERT_FALSE(call("wa_ingest", {{"msgs", {msg("pareil", "c", now_, "texte"), msg("vide", "c", now_, ""),
                                              msg("modifie", "c", now_, "après"), msg("neuf", "c", now_, "neuf"),
                                              msg("retour", "c", now_, "stocké")}}}));
    EXPECT_EQ(waiting(), "2 le disque refuse l’écriture");
    read_only(false);
    write_unsaved_capture(app_, *app_.wa(), now_);
    EXPECT_EQ(column("SELECT id || '=' || texte FROM messages ORDER BY id"),
              (std::vector<std::string>{"modifie=après", "neuf=neuf", "pareil=texte", "retour=stocké", "vide=texte"}));
    EXPECT_EQ(waiting(), "0 ");
}

// The tick's write of a held record and a page's batch with a newer text
// of the same message cannot cross: the page's batch waits for the tick's
// round, and its text is the one the store keeps.
TEST_F(Ingest, ANewerTextThePageSendsWhileTheTickWritesAnOlderOneIsKept) {
    ASSERT_EQ(ingest({msg("a", "c", now_, "premier")}), 1);
    read_only(true);
    ASSERT_FALSE(call("wa_ingest", {{"msgs", {msg("a", "c", now_, "deuxième")}}}));
    read_only(false);

    std::thread page;
    std::optional<Result<json>> answer;
    std::promise<void> answered;
    write_unsaved_capture(app_, *app_.wa(), now_, [&] {
        if (page.joinable()) return;
        page = std::thread([&] {
            answer = call("wa_ingest", {{"msgs", {msg("a", "c", now_, "troisième")}}});
            answered.set_value();
        });
        // Time for the page's batch to be stored here, were nothing to stop
        // it; the result does not depend on how long.
        answered.get_future().wait_for(std::chrono::milliseconds(200));
    });
    page.join();
    ASSERT_TRUE(answer && *answer) << (answer ? answer->error() : "");
    EXPECT_EQ(column("SELECT texte FROM messages WHERE id='a'"), std::vector<std::string>{"troisième"});
    EXPECT_EQ(count("SELECT count(*) FROM fts WHERE fts MATCH 'troisieme'"), 1);
    EXPECT_EQ(waiting(), "0 ");
}

// Past the bound of what waits, the records a later pass brings again go
// first; a live message or an edit goes only when none is left. The log
// says so at once, then at most once a minute with the count since its
// last line, which the tick tells once the minute has passed.
TEST_F(Ingest, PastTheBoundPassRecordsGoFirstAndTheLogTellsOnceAMinute) {
    const std::string body(1000, 'x');
    app_.wa()->unsaved.lock()->messages = HeldMessages(3 * (sizeof(InMsg) + 2 + 1 + body.size()));
    read_only(true);
    // `fromPass` as the page sends it, or left out.
    auto refuse = [&](std::vector<std::string> ids, std::optional<json> from_pass) {
        json msgs = json::array();
        for (const auto& id : ids) msgs.push_back(msg(id, "c", now_, body));
        json args = {{"msgs", msgs}};
        if (from_pass) args["fromPass"] = *from_pass;
        auto answer = call("wa_ingest", args);
        EXPECT_FALSE(answer) << ids[0];
    };
    auto let_go_lines = [&] {
        std::vector<std::string> lines;
        std::istringstream log(web_log_text());
        for (std::string line; std::getline(log, line);)
            if (line.find("abandonnés") != std::string::npos) lines.push_back(line.substr(line.find(']') + 2));
        return lines;
    };
    refuse({"l1"}, std::nullopt);
    refuse({"p1", "p2"}, true);
    refuse({"p3", "p4"}, true);
    refuse({"l2"}, false);
    refuse({"l3"}, nullptr);
    refuse({"l4"}, std::nullopt);
    EXPECT_EQ(let_go_lines(),
              std::vector<std::string>{"2 message(s) en attente abandonnés : plus de 64 Mo en mémoire"});
    EXPECT_EQ(waiting(), "3 le disque refuse l’écriture");

    write_unsaved_capture(app_, *app_.wa(), now_unix() + 30);
    EXPECT_EQ(let_go_lines().size(), 1u);
    write_unsaved_capture(app_, *app_.wa(), now_unix() + 90);
    EXPECT_EQ(let_go_lines(),
              (std::vector<std::string>{"2 message(s) en attente abandonnés : plus de 64 Mo en mémoire",
                                        "3 message(s) en attente abandonnés : plus de 64 Mo en mémoire, dont 1 "
                                        "perdu(s) pour de bon : aucune lecture ne les rapportera"}));
    write_unsaved_capture(app_, *app_.wa(), now_unix() + 200);
    EXPECT_EQ(let_go_lines().size(), 2u);

    read_only(false);
    write_unsaved_capture(app_, *app_.wa(), now_unix() + 300);
    EXPECT_EQ(column("SELECT id FROM messages ORDER BY id"), (std::vector<std::string>{"l2", "l3", "l4"}));
}

}  // namespace
}  // namespace quilmera
