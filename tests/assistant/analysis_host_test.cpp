// The analysis end to end: captured messages and a request for an analysis
// through the headless host, the stand-in tool where the application looks
// for it, and suivi.db read back afterwards.

#include <filesystem>

#include <gtest/gtest.h>

#include "assistant/claude_fixture.hpp"
#include "assistant/whisper_fixture.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"
#include "wa/clock.hpp"
#include "wa/sqlite.hpp"

namespace quilmera {
namespace {

using test::ClaudeFixture;
using test::TempDir;
using test::wa_call;

// Waits until `count` batches of the analysis have ended, integrated or
// failed: each ends in a line of the web log.
json until_analysed(int id, int count = 1) {
    // The host polls web.log, relative to the test home, until the marker appears `count` times.
    return {{"id", id}, {"until_file", "Library/Logs/Quilmera/web.log"}, {"contains", " [suivi] analyse : "},
            {"count", count}};
}

// Two messages in chat c1 a minute apart, only the first carrying the chat name; the host ingests
// them, is asked for an analysis and waits for one batch's log line.
std::vector<json> capture_then_analyse(std::int64_t ts) {
    json msgs = json::array();
    msgs.push_back({{"id", "w1"}, {"chat_id", "c1"}, {"chat_name", "Alice"}, {"ts", ts}, {"from_me", false},
                    {"body", "Tu m'envoies le devis ?"}});
    msgs.push_back({{"id", "w2"}, {"chat_id", "c1"}, {"ts", ts + 60}, {"from_me", true}, {"body", "Demain"}});
    return {wa_call(1, "wa_ingest", {{"msgs", msgs}}),
            {{"id", 2}, {"cmd", "wa_analyze"}},
            until_analysed(3)};
}

std::filesystem::path database_of(const TempDir& home) {
    return test::store_folder(home.path()) / "suivi.db";
}

// Opens the database read-only; when opening fails the error text comes back as the single value,
// so a failed comparison shows it.
std::vector<std::string> column(const std::filesystem::path& file, const std::string& sql) {
    auto db = sql::Db::open(file, sql::OpenMode::ReadOnly);
    if (!db) return {db.error()};
    return sql::read_text_column(*db, sql);
}

TEST(AnalysisThroughTheHost, ADayOfMessagesBecomesAReportAndItems) {
    TempDir home;
    ClaudeFixture tool(home.path());
    auto ts = now_unix() - 3600;
    std::string day = day_of_ts(ts);
    // The new item points at message m1: the stored item must carry w1, the first ingested id.
    json reply = {{"resume", {{"essentiel", "Devis promis"}, {"sujets", {{{"titre", "Alice"}, {"urgent", false},
                                                                          {"points", {"devis demain"}}}}}}},
                  {"conversations", {{{"chat_id", "c1"}, {"nom", "Alice"}, {"resume", "Devis promis pour demain."}}}},
                  {"nouveaux_suivis", {{{"type", "rappel"}, {"chat_id", "c1"}, {"contact", "Alice"},
                                        {"quoi", "Envoyer le devis"}, {"message", "m1"}, {"echeance", day}}}}};
    tool.script({{"reply", reply.dump()}});

    auto run = test::run_host(home.path(), capture_then_analyse(ts));
    // Ingest answers with the count of messages taken, two here; the analysis request answers
    // null.
    EXPECT_EQ(run.answer(1)->at("ok"), 2);
    EXPECT_EQ(run.answer(2)->at("ok"), nullptr);
    ASSERT_EQ(tool.calls().size(), 1u);

    auto db = database_of(home);
    // The summary is stored as compact JSON with sorted keys: points, titre, urgent.
    EXPECT_EQ(column(db, "SELECT jour || ' ' || resume || ' ' || conversations FROM rapports"),
              std::vector<std::string>{day + R"( {"essentiel":"Devis promis","sujets":[{"points":["devis demain"],)"
                                             R"("titre":"Alice","urgent":false}]} [{"chat_id":"c1","nom":"Alice",)"
                                             R"("resume":"Devis promis pour demain."}])"});
    // Fields the reply left out take defaults: priority normale, depuis the messages' day, fait 0.
    EXPECT_EQ(column(db, "SELECT type || '|' || chat_id || '|' || contact || '|' || quoi || '|' || echeance || '|' || "
                         "priorite || '|' || depuis || '|' || message || '|' || fait FROM suivis"),
              std::vector<std::string>{"rappel|c1|Alice|Envoyer le devis|" + day + "|normale|" + day + "|w1|0"});
    // Both rows are marked analysed, and the last progress event counts two.
    EXPECT_EQ(column(db, "SELECT group_concat(analyse) FROM messages"), std::vector<std::string>{"1,1"});
    auto progress = run.of_kind("event", "wa-progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back()["payload"]["analyse_fait"], 2);
}

TEST(AnalysisThroughTheHost, AFailingToolLeavesEveryMessagePendingAndLogsWhy) {
    TempDir home;
    ClaudeFixture tool(home.path());
    tool.script({{"error", "limite d'usage atteinte"}});
    auto run = test::run_host(home.path(), capture_then_analyse(now_unix() - 3600));
    ASSERT_EQ(tool.calls().size(), 1u);
    auto db = database_of(home);
    // Both messages stay pending and no day report is written.
    EXPECT_EQ(column(db, "SELECT group_concat(analyse) FROM messages"), std::vector<std::string>{"0,0"});
    EXPECT_EQ(column(db, "SELECT 'rapports ' || count(*) FROM rapports"), std::vector<std::string>{"rapports 0"});
    auto log = test::read_file(home.path() / "Library/Logs/Quilmera/web.log");
    EXPECT_NE(log.find(" [suivi] analyse : limite d'usage atteinte\n"), std::string::npos);
    // A wa-updated event is still sent after the failure.
    EXPECT_FALSE(run.of_kind("event", "wa-updated").empty());
}


TEST(AnalysisThroughTheHost, AnEditOrATranscriptionDuringTheToolRunIsAnalysedAgain) {
    TempDir home, tmp;
    ClaudeFixture tool(home.path());
    // The first run lasts until the edit and the transcription are stored:
    // they land while it works on the texts as they were.
    const std::string store = std::filesystem::relative(test::store_folder(home.path()) / "suivi.db", home.path()).string();
    // The first tool run blocks until this query finds a row: w1 holds its edited text and v1 has
    // a transcription.
    json stored = {{"db", store},
                   {"sql", "SELECT 1 FROM messages a, messages b WHERE a.id = 'w1' AND a.texte = 'Rendez-vous vendredi'"
                           " AND b.id = 'v1' AND b.transcription IS NOT NULL"}};
    // Two runs are scripted: the first waits for that row and then answers "{}", the second
    // answers "{}" at once.
    tool.script({{"steps", {{{"wait_row", stored}, {"reply", "{}"}}, {{"reply", "{}"}}}}});
    test::WhisperFixture whisper(home.path());
    whisper.install_model();
    whisper.script({{"text", "on décale à vendredi"}});
    std::string ogg = test::make_voice_note(tmp.path() / "note.ogg", "libopus");

    auto ts = now_unix() - 3600;  // the voice note is old enough to be analysed untranscribed
    auto ingest = [](int id, json msgs) { return wa_call(id, "wa_ingest", {{"msgs", std::move(msgs)}}); };
    json message = {{"chat_id", "c1"}, {"chat_name", "Alice"}, {"from_me", false}};
    auto with = [&](json fields) {
        json m = message;
        m.update(fields);
        return m;
    };
    auto env = whisper.env();  // the stand-in beside the real ffmpeg, as the only tool folder
    env["TMPDIR"] = tmp.path().string();
    // Order matters: the edit (request 4) and the audio (request 5) are sent only once the tool's
    // call file shows its argv, so both land during the first run; request 6 waits for two
    // analysis lines.
    auto run = test::run_host(
        home.path(),
        {ingest(1, {with({{"id", "w1"}, {"ts", ts}, {"body", "Rendez-vous jeudi"}}),
                    with({{"id", "w2"}, {"ts", ts + 60}, {"body", "Ça marche"}}),
                    with({{"id", "v1"}, {"ts", ts + 120}, {"kind", "ptt"}, {"duration", 1}})}),
         {{"id", 2}, {"cmd", "wa_analyze"}},
         {{"id", 3}, {"until_file", "claude-fixture-calls.jsonl"}, {"contains", "\"argv\""}},  // the run has its input
         ingest(4, {with({{"id", "w1"}, {"ts", ts}, {"body", "Rendez-vous vendredi"}})}),
         wa_call(5, "wa_audio", {{"id", "v1"}, {"b64", test::base64(ogg)}, {"mime", "audio/ogg"}}),
         until_analysed(6, 2)},
        env);
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    // Re-ingesting w1 with new text counts one changed message.
    ASSERT_EQ(run.answer(4)->at("ok"), 1);
    // The audio sent as Base64 was transcribed exactly once.
    ASSERT_EQ(whisper.calls().size(), 1u);

    // The first run saw the old texts; the rows that changed meanwhile were
    // left pending and went to a second run, the unchanged one did not.
    auto calls = tool.calls();
    ASSERT_EQ(calls.size(), 2u);
    auto first = calls[0]["stdin"].get<std::string>(), second = calls[1]["stdin"].get<std::string>();
    EXPECT_NE(first.find("Alice : Rendez-vous jeudi\n"), std::string::npos) << first;
    // v1 had no transcription when the first run read it, so it went in as untranscribed.
    EXPECT_NE(first.find("Alice : [vocal 1 s, non transcrit]\n"), std::string::npos) << first;
    EXPECT_NE(second.find("Alice : Rendez-vous vendredi\n"), std::string::npos) << second;
    EXPECT_NE(second.find("Alice : [vocal 1 s] « on décale à vendredi »\n"), std::string::npos) << second;
    // "Ça marche" is w2's text; its absence shows that only changed rows were queued again.
    EXPECT_EQ(second.find("Ça marche"), std::string::npos) << second;
    // After both runs every row, the edited and the transcribed one included, is marked analysed.
    EXPECT_EQ(column(database_of(home), "SELECT group_concat(id || '=' || analyse) FROM messages"),
              std::vector<std::string>{"w1=1,w2=1,v1=1"});
}

}  // namespace
}  // namespace quilmera
