// Opening the store: the file it creates, what it reads back at the next
// start, and what happens when suivi.db cannot be opened.

#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "wa/clock.hpp"
#include "wa/store_access.hpp"

namespace quilmera {
namespace {

using test::msg;

// Uses the shared fixture as it is; tests call start() when the store must open and wa_start
// directly when it must fail.
class StoreStart : public test::StoreFixture {};

std::vector<std::string> column_names(sql::Db& db, const std::string& table) {
    return sql::read_text_column(db, "SELECT name FROM pragma_table_info(?1)", table);
}

TEST_F(StoreStart, FirstStartCreatesTheStoreInWalMode) {
    // The first start creates the audio and texte folders and suivi.db, and registers the returned
    // Wa in the application.
    Wa& wa = start();
    for (auto sub : {"audio", "texte"}) EXPECT_TRUE(std::filesystem::is_directory(store_dir() / sub));
    EXPECT_TRUE(std::filesystem::exists(store_dir() / "suivi.db"));
    EXPECT_EQ(app_.wa().get(), &wa);

    auto db = wa.db.lock();
    EXPECT_EQ(sql::read_text_column(*db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    // sqlite_schema lists every kind of object, so the expected names mix tables with other
    // objects such as the v_messages view; the filters drop SQLite's own names and the fts_ ones.
    EXPECT_EQ(sql::read_text_column(*db, "SELECT name FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%' "
                                         "AND name NOT LIKE 'fts_%' ORDER BY name"),
              (std::vector<std::string>{"chats", "copies", "fts", "messages", "messages_analyse", "messages_audio_file",
                                        "messages_audio_missing", "messages_chat_ts", "messages_ts", "meta", "rapports",
                                        "suivis", "v_messages"}));
    // suivis must have 14 columns, and the last three are checked in their declared order.
    auto suivis = column_names(*db, "suivis");
    ASSERT_EQ(suivis.size(), 14u);
    EXPECT_EQ(std::vector<std::string>(suivis.end() - 3, suivis.end()),
              (std::vector<std::string>{"depuis", "message", "date_manuelle"}));
    // A fresh store has nothing pending, no analysis time, the initial progress, no touched chat
    // and an empty transcription queue.
    EXPECT_FALSE(wa.pending);
    EXPECT_EQ(wa.last_analysis, 0);
    EXPECT_EQ(*wa.progress.lock(), initial_progress());
    // The serialised progress lists its keys in alphabetical order, all counts at zero and the
    // stage attente.
    EXPECT_EQ(dump_json(initial_progress()),
              R"({"analyse_fait":0,"analyse_total":0,"etape":"attente","fait":0,"total":0})");
    EXPECT_TRUE(wa.touched_chats.lock()->empty());
    EXPECT_FALSE(started_->transcribe_rx.try_receive());
}

TEST_F(StoreStart, SecondStartReadsBackWhatTheFirstLeft) {
    start();
    // One recent text in c1 and two voice notes in c2; the audio is then stored for v2 before v1,
    // so the queue order below cannot come from the upload order.
    ASSERT_TRUE(call("wa_ingest", {{"msgs", {msg("a", "c1", now_unix(), "bonjour"),
                                             msg("v1", "c2", 1000, "", {{"kind", "ptt"}}),
                                             msg("v2", "c2", 1001, "", {{"kind", "ptt"}})}}}));
    ASSERT_TRUE(call("wa_audio", {{"id", "v2"}, {"b64", "AAAA"}, {"mime", "audio/ogg"}}));
    ASSERT_TRUE(call("wa_audio", {{"id", "v1"}, {"b64", "AAAA"}, {"mime", "audio/ogg"}}));

    // A meta value to leave for the next start, absent when nullopt, and the last_analysis that
    // start should read from it.
    struct Case {
        std::optional<std::string> derniere_analyse;
        std::int64_t expected;
    };
    // Only an all-digit value is read back; an absent value, letters and digits followed by
    // letters all give 0.
    for (const auto& c : {Case{std::nullopt, 0}, Case{"abc", 0}, Case{"1700000000", 1700000000}, Case{"17x", 0}}) {
        SCOPED_TRACE(c.derniere_analyse.value_or("(missing)"));
        {
            // The lock is held only inside this block, so it is released before start() reopens
            // the store.
            auto db = app_.wa()->db.lock();
            ASSERT_TRUE(db->exec("DELETE FROM meta WHERE cle='derniere_analyse'"));
        }
        if (c.derniere_analyse) meta_set(*app_.wa(), "derniere_analyse", *c.derniere_analyse);
        // Each pass restarts the store as a new process would, so touched chats and the queue are
        // rebuilt from the database every time.
        Wa& wa = start();
        EXPECT_EQ(wa.last_analysis, c.expected);
        EXPECT_TRUE(wa.pending);  // "bonjour" is recent and not analysed
        EXPECT_EQ(*wa.touched_chats.lock(), (std::set<std::string>{"c1", "c2"}));
        // Voice notes stored but not transcribed are queued again, in table order.
        EXPECT_EQ(started_->transcribe_rx.try_receive(), "v1");
        EXPECT_EQ(started_->transcribe_rx.try_receive(), "v2");
        EXPECT_FALSE(started_->transcribe_rx.try_receive());
    }
    // None of the four restarts logged an opening failure.
    EXPECT_EQ(web_log_text().find("base impossible"), std::string::npos);
}

TEST_F(StoreStart, AnUnopenableDatabaseLeavesTheStoreStoppedWithOneLogLine) {
    // 8192 bytes of x where suivi.db belongs: SQLite refuses it as not a database, and wa_start
    // leaves app_.wa() null.
    test::write_file(store_dir() / "suivi.db", std::string(8192, 'x'));
    wa_start(app_, assistant_workers());
    EXPECT_EQ(app_.wa(), nullptr);

    auto log = web_log_text();
    EXPECT_NE(log.find(" [suivi] base impossible à ouvrir : file is not a database\n"), std::string::npos) << log;
    // A single newline in the log: the failure is written once and nothing else is logged.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);

    // Every store command called from the page gets kStoreNotStarted; the same call from the shell
    // gets refusé instead, because the caller is checked before the store.
    for (auto [command, args] : std::vector<std::pair<std::string, json>>{
             {"wa_ingest", {{"msgs", json::array()}}},
             {"wa_sync_plan", json::object()},
             {"wa_audio", {{"id", "x"}, {"b64", ""}, {"mime", ""}}},
             {"wa_progress", {{"stage", "lecture"}, {"done", 1}, {"total", 2}}}}) {
        auto answer = call(command, args);
        ASSERT_FALSE(answer) << command;
        EXPECT_EQ(answer.error(), kStoreNotStarted);
        EXPECT_EQ(call(command, args, "shell").error(), "refusé");  // the caller is checked first
    }
    // The rest of the application answers as usual.
    EXPECT_TRUE(call("web_debug", {{"msg", "toujours là"}}, "shell"));
}

TEST_F(StoreStart, AFolderThatCannotBeCreatedIsReported) {
    // A file stands where the data folder should be, so the store's folder cannot be created; only
    // the prefix is checked since the system's error text follows the colon.
    test::write_file(home_.path() / "data", "un fichier, pas un dossier");
    wa_start(app_, assistant_workers());
    EXPECT_EQ(app_.wa(), nullptr);
    EXPECT_NE(web_log_text().find("[suivi] base impossible à ouvrir : "), std::string::npos);
}

TEST_F(StoreStart, NoDataFolderMeansNoStoreAndNoLog) {
    // A platform with no data folder: wa_start gives up before opening anything and writes no log
    // file.
    HeadlessPlatform platform(std::nullopt);
    App app(platform);
    wa_start(app, assistant_workers());
    EXPECT_EQ(app.wa(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(home_.path() / "Library/Logs/Quilmera/web.log"));
}

TEST_F(StoreStart, TheViewReadsMessagesAsTheAssistantSeesThem) {
    Wa& wa = start();
    auto db = wa.db.lock();
    ASSERT_TRUE(db->exec(
        "INSERT INTO chats(id, nom, groupe) VALUES('g@g.us', 'Atelier', 1);"
        "INSERT INTO messages(id, chat_id, ts, moi, de, type, texte, transcription) VALUES"
        " ('m1', 'g@g.us', 0, 1, 'Paul', 'chat', 'salut', NULL),"
        " ('m2', 'inconnu@c.us', 0, 0, NULL, 'ptt', '', 'on se voit demain'),"
        " ('m3', 'g@g.us', 0, 0, 'Léa', 'chat', '  ok  ', NULL);"));
    // v_messages shows Moi for moi, the chat id and 0 when no chat row exists, an empty de for
    // NULL, the transcription behind a prefix for a voice note, and trimmed text; ORDER BY n keeps
    // insertion order.
    auto rows = sql::read_text_column(*db, "SELECT json_array(msg_id, conversation, groupe, de, texte) FROM v_messages ORDER BY n");
    EXPECT_EQ(rows, (std::vector<std::string>{
                        R"(["m1","Atelier",1,"Moi","salut"])",
                        R"(["m2","inconnu@c.us",0,"","[vocal transcrit] on se voit demain"])",
                        R"(["m3","Atelier",1,"Léa","ok"])"}));
}

}  // namespace
}  // namespace quilmera
