// Voice notes, questions and drafts through the headless host: the real
// ffmpeg, the stand-in whisper-cli and assistant tool where the application
// looks for them.

#include <gtest/gtest.h>

#include "assistant/claude_fixture.hpp"
#include "assistant/whisper_fixture.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"
#include "wa/clock.hpp"
#include "wa/sqlite.hpp"

namespace quilmera {
namespace {

using test::base64;
using test::shell_call;
using test::TempDir;
using test::wa_call;

// Waits until the events "wa-ask" carry `count` answers.
json until_answered(int id, int count) {
    return {{"id", id}, {"until", {{"event", "wa-ask"}, {"payload", {{"kind", "answer"}}}}}, {"count", count}};
}

json voice_note(const std::string& id) {
    return {{"id", id}, {"chat_id", "33600000001@c.us"}, {"chat_name", "Élodie"}, {"ts", 1700000000},
            {"from_me", false}, {"kind", "ptt"}, {"duration", 1}};
}

TEST(VoiceHost, TranscribesQuestionsAndDraftsAsThePagesSeeThem) {
    TempDir home, tmp;
    test::WhisperFixture whisper(home.path());
    whisper.install_model();
    whisper.script({{"text", "Rendez-vous\n jeudi à l'entrepôt"}});
    test::ClaudeFixture claude(home.path());
    claude.script({{"steps",
                    {{{"tool_uses", {1}}, {"reply", "Élodie a proposé jeudi."}},
                     {{"reply", "Rien d'autre."}},
                     {{"sleep_ms", 1500}, {"reply", "\"Jeudi me va !\""}}}}});
    std::string ogg = test::make_voice_note(tmp.path() / "note.ogg", "libopus");
    auto work = tmp.path() / "work";
    std::filesystem::create_directories(work);

    // An analysis pass ran a moment ago, so that the periodic tick starts
    // none (it would take runs of the stand-in tool) while the test runs.
    auto store = test::store_folder(home.path());
    std::filesystem::create_directories(store);
    {
        auto db = sql::Db::open(store / "suivi.db");
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec("CREATE TABLE meta(cle TEXT PRIMARY KEY, valeur TEXT); INSERT INTO meta VALUES"
                             "('derniere_analyse', '" + std::to_string(now_unix()) + "')"));
    }

    auto env = whisper.env();  // the stand-in beside the real ffmpeg, as the only tool folder
    env["TMPDIR"] = work.string();
    auto run = test::run_host(
        home.path(),
        {
            wa_call(1, "wa_ingest", {{"msgs", {voice_note("v1"), voice_note("v2")}}}),
            wa_call(2, "wa_audio", {{"id", "v1"}, {"b64", base64(ogg)}, {"mime", "audio/ogg; codecs=opus"}}),
            wa_call(3, "wa_audio", {{"id", "v2"}, {"b64", base64("pas un vocal")}, {"mime", "audio/ogg"}}),
            wa_call(11, "wa_audio", {{"id", "inconnu"}, {"b64", base64(ogg)}, {"mime", "audio/ogg"}}),
            // The notes are transcribed in turn: the second one's failure
            // comes once the first is done.
            {{"id", 4}, {"until_file", "Library/Logs/Quilmera/web.log"}, {"contains", "transcription v2 : "}},
            // It is logged before the note is marked.
            {{"id", 12}, {"until_store", "SELECT audio_etat FROM messages WHERE id='v2'"}, {"equals", "echec"}},
            shell_call(5, "wa_ask", {{"question", "Qu'a dit Élodie ?"}}),
            until_answered(6, 1),
            shell_call(7, "wa_ask", {{"question", "Et sinon ?"}}),
            until_answered(8, 2),
            shell_call(9, "wa_draft", {{"chatId", "33600000001@c.us"}, {"itemId", nullptr}, {"instruction", ""}}),
            shell_call(10, "wa_ask_reset", json::object()),
        },
        env);
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;

    // The voice notes: one transcribed, indexed and found; one failed.
    auto db = sql::Db::open(store / "suivi.db");
    ASSERT_TRUE(db);
    auto log = test::read_file(home.path() / "Library/Logs/Quilmera/web.log");
    EXPECT_EQ(sql::read_text_column(*db, "SELECT id || ':' || audio_etat FROM messages ORDER BY id"),
              (std::vector<std::string>{"v1:fait", "v2:echec"}))
        << log;
    EXPECT_EQ(sql::read_text_column(*db, "SELECT v.msg_id || ' ' || v.texte FROM fts JOIN v_messages v "
                                         "ON v.n = fts.rowid WHERE fts MATCH 'entrepot'"),
              std::vector<std::string>{"v1 [vocal transcrit] Rendez-vous jeudi à l'entrepôt"});
    EXPECT_NE(log.find("[suivi] transcription v2 : conversion ffmpeg échouée\n"), std::string::npos) << log;
    EXPECT_EQ(whisper.calls().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(work));
    // Audio for a message that is not a stored voice note is refused before
    // anything is written.
    EXPECT_EQ(run.answer(11)->at("err"), "aucun message vocal enregistré sous l'identifiant inconnu");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store / "audio"), {}), 2);

    // The questions: progress, then the answer; the second resumes the session.
    std::vector<json> asked;
    for (const auto& e : run.of_kind("event", "wa-ask")) asked.push_back(e["payload"]);
    EXPECT_EQ(asked, (std::vector<json>{{{"kind", "progress"}, {"text", "Recherche dans les conversations…"}},
                                        {{"kind", "answer"}, {"text", "Élodie a proposé jeudi."}},
                                        {{"kind", "answer"}, {"text", "Rien d'autre."}}}));
    auto calls = claude.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1]["argv"][16], "--resume");
    EXPECT_EQ(calls[1]["argv"][17], "session-0");

    // The draft answers last, after the command sent behind it.
    ASSERT_TRUE(run.answer(9) && run.answer(10));
    EXPECT_EQ(run.answer(9)->at("ok"), "Jeudi me va !");
    EXPECT_LT(run.index_of(*run.answer(10)), run.index_of(*run.answer(9)));
}

}  // namespace
}  // namespace quilmera
