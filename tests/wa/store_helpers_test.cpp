// Message rows, their one-line rendering, meta keys, the full-text refresh
// and the status line, on a real suivi.db.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "store_fixture.hpp"
#include "wa/msg_row.hpp"
#include "wa/store_access.hpp"

namespace quilmera {
namespace {

// Runs with TZ set to Paris for the whole test, so the clock times in rendered lines come out the
// same on every machine.
class StoreHelpers : public test::StoreFixture {
protected:
    StoreHelpers() : tz_("TZ", "Europe/Paris") {}
    test::ScopedEnv tz_;
};

// Query shared by the loading tests: the columns come from kMsgRowColumns, the chat id is bound as
// ?1, and ORDER BY m.ts returns the rows oldest first whatever order they were inserted in.
const std::string kRowsOfChat = fmt::format(
    "SELECT {} FROM messages m LEFT JOIN chats c ON c.id=m.chat_id WHERE m.chat_id=?1 ORDER BY m.ts", kMsgRowColumns);

TEST_F(StoreHelpers, LoadMsgRowsReadsTwelveColumnsAndChecksItsParameter) {
    Wa& wa = start();
    auto db = wa.db.lock();
    ASSERT_TRUE(db->exec(
        "INSERT INTO chats(id, nom, groupe) VALUES('g@g.us', 'Atelier Nord', 1);"
        "INSERT INTO messages(id, chat_id, ts, moi, de, type, texte, duree, cite, transcription) VALUES"
        " ('a', 'g@g.us', 20, 0, 'Léa', 'chat', 'Je passe demain', 0, 'Tu viens ?', NULL),"
        " ('b', 'g@g.us', 10, 1, NULL, NULL, NULL, NULL, NULL, 'ok'),"
        " ('c', 'g@g.us', 30, 0, 'x', 'chat', 'y', 'pas un nombre', '', NULL),"  // skipped: duree is text
        " ('d', 'solo@c.us', 40, 0, '', 'chat', 'seul', 0, '', NULL);"));

    // b (ts 10) comes before a (ts 20); b's NULL de and type read as empty strings, while
    // transcription stays optional, so a's NULL gives nullopt and b's 'ok' a value.
    auto rows = load_msg_rows(*db, kRowsOfChat, "g@g.us");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].ts, 10);
    EXPECT_TRUE(rows[0].moi);
    EXPECT_EQ(rows[0].de, "");
    EXPECT_EQ(rows[0].type, "");
    EXPECT_EQ(rows[0].transcription, "ok");
    EXPECT_EQ(rows[1].nom, "Atelier Nord");
    EXPECT_TRUE(rows[1].groupe);
    EXPECT_EQ(rows[1].cite, "Tu viens ?");
    EXPECT_EQ(rows[1].transcription, std::nullopt);

    // d has no row in chats, so the LEFT JOIN yields NULL and the loader falls back to the chat id
    // as name and false for groupe.
    auto solo = load_msg_rows(*db, kRowsOfChat, "solo@c.us");
    ASSERT_EQ(solo.size(), 1u);
    EXPECT_EQ(solo[0].nom, "solo@c.us");  // no chat row: the id stands for the name
    EXPECT_FALSE(solo[0].groupe);

    // Only texts with exactly one parameter are run.
    auto two = fmt::format("SELECT {} FROM messages m LEFT JOIN chats c ON c.id=m.chat_id WHERE m.chat_id=?1 AND m.id=?2",
                           kMsgRowColumns);
    EXPECT_TRUE(load_msg_rows(*db, two, "g@g.us").empty());
    // SELECT 1 has no parameter and the misspelt text fails to prepare; both give an empty vector
    // rather than an error.
    EXPECT_TRUE(load_msg_rows(*db, "SELECT 1", "g@g.us").empty());
    EXPECT_TRUE(load_msg_rows(*db, "SELEC nonsense ?1", "g@g.us").empty());
}

TEST_F(StoreHelpers, RenderMessageLine) {
    MsgRow base;
    base.ts = 1748952300;  // 14:05 in Paris
    base.nom = "Atelier Nord";
    base.type = "chat";
    base.texte = "Je passe demain";
    base.cite = "Tu viens ?";

    // Copies the base row, applies one change and renders it, so each expectation differs from the
    // base only by the fields its lambda sets.
    auto with = [&](auto change) {
        MsgRow row = base;
        change(row);
        return render_message_line(row);
    };
    // With de empty the chat name stands as sender, and a non-empty cite adds the reply suffix in
    // French quotes.
    EXPECT_EQ(render_message_line(base), "[14:05] Atelier Nord : Je passe demain (en réponse à « Tu viens ? »)");
    EXPECT_EQ(with([](MsgRow& r) { r.de = "Léa"; r.cite = ""; }), "[14:05] Léa : Je passe demain");
    // moi wins over de: the sender becomes Moi even when a name is set.
    EXPECT_EQ(with([](MsgRow& r) { r.moi = true; r.de = "Léa"; r.cite = ""; }), "[14:05] Moi : Je passe demain");
    // For ptt and audio alike, an absent or empty transcription gives the same not-transcribed
    // form, with duree in seconds.
    EXPECT_EQ(with([](MsgRow& r) { r.type = "ptt"; r.duree = 12; r.cite = ""; }), "[14:05] Atelier Nord : [vocal 12 s, non transcrit]");
    EXPECT_EQ(with([](MsgRow& r) { r.type = "audio"; r.duree = 12; r.transcription = ""; r.cite = ""; }),
              "[14:05] Atelier Nord : [vocal 12 s, non transcrit]");
    EXPECT_EQ(with([](MsgRow& r) { r.type = "ptt"; r.duree = 12; r.transcription = "ok"; r.cite = ""; }),
              "[14:05] Atelier Nord : [vocal 12 s] « ok »");
    // 1501 and 121 characters are each one past the limits: the text is cut to 1500 and the quote
    // to 120, each followed by an ellipsis.
    EXPECT_EQ(with([](MsgRow& r) { r.texte = std::string(1501, 'a'); r.cite = std::string(121, 'b'); }),
              "[14:05] Atelier Nord : " + std::string(1500, 'a') + "… (en réponse à « " + std::string(120, 'b') + "… »)");
    // A timestamp that cannot be turned into a clock time leaves the brackets empty instead of
    // failing the whole line.
    EXPECT_EQ(with([](MsgRow& r) { r.ts = std::numeric_limits<std::int64_t>::max(); r.cite = ""; }),
              "[] Atelier Nord : Je passe demain");
}

// An unwritten key reads as empty, a second write replaces the first, and a key full of quotes and
// SQL round-trips unchanged.
TEST_F(StoreHelpers, MetaKeys) {
    Wa& wa = start();
    EXPECT_EQ(meta_get(wa, "jamais_ecrit"), "");
    meta_set(wa, "popup_matin", "2025-06-03");
    meta_set(wa, "popup_matin", "2025-06-04");
    EXPECT_EQ(meta_get(wa, "popup_matin"), "2025-06-04");
    meta_set(wa, "clé'); DROP TABLE meta; --", "v");
    EXPECT_EQ(meta_get(wa, "clé'); DROP TABLE meta; --"), "v");
}

TEST_F(StoreHelpers, FtsReindexFollowsTheViewAndIgnoresAccentsAndCase) {
    Wa& wa = start();
    auto db = wa.db.lock();
    ASSERT_TRUE(db->exec(
        "INSERT INTO chats(id, nom) VALUES('c@c.us', 'Élodie');"
        "INSERT INTO messages(n, id, chat_id, ts, moi, de, type, texte) VALUES (7, 'v', 'c@c.us', 1, 0, '', 'ptt', '');"));
    // Message 7 is a voice note with empty text and no transcription, so after indexing it matches
    // no search word.
    fts_reindex(*db, 7);
    auto search = [&](const char* query) {
        return sql::read_text_column(*db, "SELECT chat || ' | ' || texte FROM fts WHERE fts MATCH ?1", query);
    };
    EXPECT_TRUE(search("reunion").empty());

    // Once the transcription is set, reindexing stores it behind the [vocal transcrit] prefix next
    // to the chat name; unaccented and upper-case searches still find it.
    ASSERT_TRUE(db->exec("UPDATE messages SET transcription='Réunion jeudi' WHERE n=7"));
    fts_reindex(*db, 7);
    fts_reindex(*db, 7);  // refreshing twice keeps one entry
    EXPECT_EQ(search("reunion"), std::vector<std::string>{"Élodie | [vocal transcrit] Réunion jeudi"});
    EXPECT_EQ(search("elodie"), search("JEUDI"));
    // An n with no message leaves the index as it was, with its single entry.
    fts_reindex(*db, 999);  // no such message: nothing happens
    EXPECT_EQ(sql::query_int(*db, "SELECT count(*) FROM fts"), 1);
}

TEST_F(StoreHelpers, StatusTextIsSetThenAnnounced) {
    Wa& wa = start();
    // Clears the events sent while starting, so only the two status changes are counted below.
    take_events();
    set_status_text(wa, app_, "Analyse du 3 juin…");
    EXPECT_EQ(*wa.status_text.lock(), "Analyse du 3 juin…");
    // Emptying the text is a change like any other and sends its own event.
    set_status_text(wa, app_, "");
    EXPECT_EQ(*wa.status_text.lock(), "");
    auto events = take_events();
    ASSERT_EQ(events.size(), 2u);
    // The event carries no payload: the shell only learns that something changed.
    EXPECT_EQ(events[0], json({{"event", "wa-updated"}, {"target", "shell"}, {"payload", nullptr}}));
}

}  // namespace
}  // namespace quilmera
