// The follow-up store driven through the headless host, as the WhatsApp page
// and the assistant's sqlite3 reader see it.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "common/process.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"
#include "wa/clock.hpp"
#include "wa/store_fixture.hpp"
#include "wa/wa.hpp"

namespace quilmera {
namespace {

using test::msg;
using test::run_host;
using test::TempDir;
using test::wa_call;

// Runs the sqlite3 command-line tool and returns what it printed.
std::string sqlite3_cli(const std::vector<std::string>& args) {
    // The tool is given 30 seconds. A failure to run it throws. Its standard output and standard
    // error are joined, so sqlite3 error messages become part of the compared text.
    auto run = run_process({"sqlite3", args}, "", std::chrono::seconds(30));
    if (!run) throw std::runtime_error(run.error());
    return run->out + run->err;
}

TEST(StoreHost, CapturesThroughTheHostIntoTheSchemaTheAssistantReads) {
    TempDir home;
    // The first-person rewrite counts as done, so that the maintenance job
    // of the first start adds no "wa-updated" of its own; and an analysis
    // pass ran a moment ago, so that a tick late on a busy machine finds the
    // new messages too soon to start one (and its events).
    std::filesystem::create_directories(test::store_folder(home.path()));
    // A meta table is created before the host runs. It marks the first-person rewrite as done and
    // stores the current Unix time as the last analysis, so the host must open this existing file
    // and keep both rows.
    sqlite3_cli({(test::store_folder(home.path()) / "suivi.db").string(),
                 "CREATE TABLE meta(cle TEXT PRIMARY KEY, valeur TEXT); INSERT INTO meta VALUES('premiere_personne','1'),"
                 " ('derniere_analyse', '" + std::to_string(now_unix()) + "');"});
    // The batch holds a text message with a chat name, a 12-second voice note ("ptt") with empty
    // text, and a message with an empty id. Answer 2 counts 2, so the empty-id message is not
    // stored.
    json batch = {msg("m1", "33600000001@c.us", 1700000000, "Rendez-vous à l'atelier",
                      {{"chat_name", "Élodie"}, {"sender", "Élodie"}}),
                  msg("m2", "33600000001@c.us", 1700000060, "", {{"kind", "ptt"}, {"duration", 12}}),
                  msg("", "33600000001@c.us", 1700000000, "sans id")};
    // Call 3 resends the same batch and call 4 changes m1's text. Call 5 comes from the "shell"
    // page and call 15 from "gmail", instead of wa_call's default source. Call 6 lacks "ts". Calls
    // 8 to 11 ask about m2's audio before and after it is stored.
    auto run = run_host(home.path(), {
        wa_call(1, "wa_sync_plan", json::object()),
        wa_call(2, "wa_ingest", {{"msgs", batch}}),
        wa_call(3, "wa_ingest", {{"msgs", batch}}),
        wa_call(4, "wa_ingest", {{"msgs", {msg("m1", "33600000001@c.us", 1700000000, "Rendez-vous au café")}}}),
        wa_call(5, "wa_ingest", {{"msgs", {msg("m9", "x", 1700000000, "intrus")}}}, "shell"),
        wa_call(6, "wa_ingest", {{"msgs", {{{"id", "m9"}, {"chat_id", "x"}, {"from_me", false}}}}}),
        wa_call(7, "wa_progress", {{"stage", "lecture"}, {"done", 5}, {"total", 5}}),
        wa_call(8, "wa_audio_needed", {{"id", "m2"}}),
        wa_call(9, "wa_audio", {{"id", "m2"}, {"b64", "T2dnUw=="}, {"mime", "audio/ogg; codecs=opus"}}),
        wa_call(10, "wa_audio_needed", {{"id", "m2"}}),
        wa_call(11, "wa_audio", {{"id", "m2"}, {"b64", "pas du base64"}, {"mime", "audio/ogg"}}),
        wa_call(12, "wa_full_done", json::object()),
        wa_call(13, "wa_synced", {{"count", 2}}),
        wa_call(14, "wa_sync_plan", json::object()),
        wa_call(15, "wa_audio_failed", {{"id", "m2"}}, "gmail"),
        // The transcription worker logs its failure, then marks the note:
        // the host leaves without waiting for its threads.
        {{"id", 16}, {"until_store", "SELECT audio_etat FROM messages WHERE id='m2'"}, {"equals", "echec"}},
    });
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    // With nothing stored yet, the plan is empty: no audio needed, no full history, a last
    // timestamp of 0.
    EXPECT_EQ(run.answer(1)->at("ok"), json({{"audio_needed", json::array()},
                                             {"full_done", false},
                                             {"last_ts", 0},
                                             {"unfinished", json::array()}}));
    EXPECT_EQ(run.answer(2)->at("ok"), 2);
    // Resending identical messages changes nothing, so the answer is 0.
    EXPECT_EQ(run.answer(3)->at("ok"), 0);
    // m1 comes back with new text, so it counts as 1 changed message.
    EXPECT_EQ(run.answer(4)->at("ok"), 1);
    EXPECT_EQ(run.answer(5)->at("err"), "refusé");
    EXPECT_EQ(run.answer(6)->at("err"), "invalid args `msgs` for command `wa_ingest`: missing field `ts`");
    EXPECT_EQ(run.answer(7)->at("ok"), nullptr);
    EXPECT_EQ(run.answer(8)->at("ok"), true);
    EXPECT_EQ(run.answer(9)->at("ok"), nullptr);
    // Once call 9 has stored m2's audio, the same id is no longer needed.
    EXPECT_EQ(run.answer(10)->at("ok"), false);
    // Text that is not base64 is rejected with an error starting "base64 invalide".
    EXPECT_TRUE(run.answer(11)->at("err").get<std::string>().starts_with("base64 invalide"));
    // After wa_full_done and wa_synced, full_done is true and last_ts is the newest stored
    // timestamp, m2's 1700000060.
    EXPECT_EQ(run.answer(14)->at("ok"),
              json({{"audio_needed", json::array()},
                    {"full_done", true},
                    {"last_ts", 1700000060},
                    {"unfinished", json::array()}}));
    EXPECT_EQ(run.answer(15)->at("err"), "refusé");

    // "wa-updated" follows the batches that changed something, and the pass.
    const json updated = {{"event", "wa-updated"}, {"target", "shell"}, {"payload", nullptr}};
    std::vector<int> updates;
    for (std::size_t i = 0; i < run.lines.size(); ++i)
        if (run.lines[i] == updated) updates.push_back(static_cast<int>(i));
    // There are three updates. One comes before answer 2, for the first batch. None comes for call
    // 3, which changed nothing. The second falls between answers 3 and 4, so call 4's update is
    // sent before its answer. The third comes before answer 13.
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_LT(updates[0], run.index_of(*run.answer(2)));
    EXPECT_GT(updates[1], run.index_of(*run.answer(3)));
    EXPECT_LT(updates[1], run.index_of(*run.answer(4)));
    EXPECT_LT(updates[2], run.index_of(*run.answer(13)));
    // The single progress event reports stage "lecture" at 5 of 5 as "pret", with both analysis
    // counts at 0. It is compared as a dumped string, so the key order is fixed too.
    auto progress = run.of_kind("event", "wa-progress");
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(dump_json(progress[0]["payload"]),
              R"({"analyse_fait":0,"analyse_total":0,"etape":"pret","fait":5,"total":5})");

    // m2's audio is saved under the message id with an .ogg extension, holding the bytes decoded
    // from call 9.
    auto audio = test::store_folder(home.path()) / "audio" / "m2.ogg";
    EXPECT_EQ(test::read_file(audio), "OggS");
    auto log = test::read_file(home.path() / "Library/Logs/Quilmera/web.log");
    EXPECT_NE(log.find("[suivi] historique complet enregistré\n"), std::string::npos);
    EXPECT_NE(log.find("[suivi] synchro terminée, 2 message(s) vus\n"), std::string::npos);

    // What the assistant's read-only sqlite3 sees.
    auto db = (test::store_folder(home.path()) / "suivi.db").string();
    // m1 shows call 4's text, so the later version replaces the earlier one. m2 has an empty
    // sender and text. The foreign "m9" and the empty-id message are absent.
    EXPECT_EQ(sqlite3_cli({"-readonly", db, "SELECT msg_id, conversation, de, texte FROM v_messages ORDER BY n"}),
              "m1|Élodie|Élodie|Rendez-vous au café\nm2|Élodie||\n");
    // Stored, then handed to the transcription worker, which finds no model here.
    EXPECT_EQ(sqlite3_cli({"-readonly", db, "SELECT audio_etat, audio = '" + audio.string() + "' FROM messages WHERE id='m2'"}),
              "echec|1\n");
    EXPECT_NE(log.find("[suivi] transcription m2 : modèle whisper introuvable\n"), std::string::npos);
    // The search for "cafe" finds "café" because the index tokenizer removes diacritics. Only call
    // 4's text contains it, so the index follows the edit.
    EXPECT_EQ(sqlite3_cli({"-readonly", db, "SELECT chat FROM fts WHERE fts MATCH 'cafe'"}), "Élodie\n");
}

TEST(StoreHost, SchemaAsTheCommandLineToolShowsIt) {
    TempDir home;
    // Two starts: the second re-runs the batch and the migrations over an existing file.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(run_host(home.path(), {{{"id", 1}, {"wait_ms", 0}}}).exit_code, 0);
    auto schema = sqlite3_cli({(test::store_folder(home.path()) / "suivi.db").string(), ".schema"});
    // Leave out the full-text index's own tables and the tool's comments.
    schema = std::regex_replace(schema, std::regex("CREATE TABLE IF NOT EXISTS 'fts_[a-z]+'[^\n]*\n"), "");
    schema = std::regex_replace(schema, std::regex("\n/\\* [^*]* \\*/;"), ";");
    EXPECT_EQ(schema, R"(CREATE TABLE chats(id TEXT PRIMARY KEY, nom TEXT, groupe INTEGER DEFAULT 0, dernier INTEGER DEFAULT 0);
CREATE TABLE messages(
  n INTEGER PRIMARY KEY, id TEXT UNIQUE NOT NULL, chat_id TEXT NOT NULL, ts INTEGER NOT NULL, moi INTEGER NOT NULL,
  de TEXT, type TEXT, texte TEXT, duree INTEGER DEFAULT 0, cite TEXT, transcription TEXT, audio TEXT, audio_etat TEXT,
  analyse INTEGER DEFAULT 0);
CREATE INDEX messages_chat_ts ON messages(chat_id, ts);
CREATE INDEX messages_ts ON messages(ts);
CREATE INDEX messages_analyse ON messages(analyse, ts);
CREATE VIRTUAL TABLE fts USING fts5(texte, chat, de, tokenize='unicode61 remove_diacritics 2');
CREATE TABLE rapports(jour TEXT PRIMARY KEY, resume TEXT, conversations TEXT, maj INTEGER);
CREATE TABLE suivis(
  id INTEGER PRIMARY KEY, type TEXT, chat_id TEXT, contact TEXT, quoi TEXT, echeance TEXT, priorite TEXT,
  cree INTEGER, fait INTEGER DEFAULT 0, fait_le INTEGER, notifie INTEGER DEFAULT 0, depuis TEXT, message TEXT, date_manuelle INTEGER DEFAULT 0);
CREATE TABLE meta(cle TEXT PRIMARY KEY, valeur TEXT);
CREATE INDEX messages_audio_file ON messages(audio_etat) WHERE audio_etat='file';
CREATE INDEX messages_audio_missing ON messages(ts) WHERE type IN ('ptt','audio') AND audio_etat IS NULL;
CREATE TABLE copies(chat_id TEXT PRIMARY KEY, version INTEGER NOT NULL DEFAULT 0, copie TEXT);
CREATE VIEW v_messages AS
SELECT m.n, m.id AS msg_id, datetime(m.ts, 'unixepoch', 'localtime') AS quand, coalesce(c.nom, m.chat_id) AS conversation,
  coalesce(c.groupe, 0) AS groupe, m.chat_id,
  CASE WHEN m.moi = 1 THEN 'Moi' ELSE coalesce(m.de, '') END AS de, m.type,
  trim(coalesce(m.texte, '') || CASE WHEN m.transcription IS NOT NULL THEN ' [vocal transcrit] ' || m.transcription ELSE '' END) AS texte,
  m.cite
FROM messages m LEFT JOIN chats c ON c.id = m.chat_id;
)");
    // Write-ahead logging is stored in the file, so the mode persists after the host exits.
    EXPECT_EQ(sqlite3_cli({(test::store_folder(home.path()) / "suivi.db").string(), "PRAGMA journal_mode"}), "wal\n");
    auto log = test::read_file(home.path() / "Library/Logs/Quilmera/web.log");
    // Neither start logged a failure to open the store.
    EXPECT_EQ(log.find("base impossible"), std::string::npos);
}

TEST(StoreHost, AnUnreadableDatabaseLeavesTheRestRunning) {
    TempDir home;
    // 4096 bytes of 'z' at the database path make a file that sqlite refuses to open.
    test::write_file(test::store_folder(home.path()) / "suivi.db", std::string(4096, 'z'));
    auto run = run_host(home.path(), {wa_call(1, "wa_ingest", {{"msgs", json::array()}}),
                                      wa_call(2, "wa_sync_plan", json::object()),
                                      {{"id", 3}, {"cmd", "get_services"}}});
    ASSERT_EQ(run.exit_code, 0);
    // Both store commands answer with the not-started error, while get_services still succeeds and
    // the failure is logged.
    EXPECT_EQ(run.answer(1)->at("err"), kStoreNotStarted);
    EXPECT_EQ(run.answer(2)->at("err"), kStoreNotStarted);
    EXPECT_TRUE(run.answer(3)->contains("ok"));
    auto log = test::read_file(home.path() / "Library/Logs/Quilmera/web.log");
    EXPECT_NE(log.find(" [suivi] base impossible à ouvrir : file is not a database\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace quilmera
