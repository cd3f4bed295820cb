// The day analysis against a real suivi.db and the stand-in assistant tool.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "assistant/analysis_pass.hpp"
#include "assistant/analysis_prompt.hpp"
#include "assistant/claude_fixture.hpp"
#include "support/wait.hpp"
#include "wa/clock.hpp"
#include "wa/store_access.hpp"
#include "wa/store_fixture.hpp"

namespace quilmera {
namespace {

using namespace std::chrono_literals;
using test::msg;

// A local day `days_ago` days before today, with its text and a time in it.
struct Day {
    date::year_month_day ymd;
    std::string text;
    // The Unix time of that local hour, minute and second on the day.
    std::int64_t at(int hour, int minute, int second = 0) const { return *local_to_unix(ymd, hour, minute) + second; }
};

// Steps back n times 86400 seconds from now and takes both the local date and its day text from
// that instant.
Day days_ago(int n) {
    auto local = local_time_of(now_unix() - n * 86400);
    return {local->day, day_of_ts(now_unix() - n * 86400)};
}

class AnalysisPass : public test::StoreFixture {
protected:
    AnalysisPass() : tool_(home_.path()), wa_(start()) {}

    void run_pass() {
        // The pass expects running set on entry; the tests check that it is cleared at the end.
        wa_.running = true;
        analysis_pass(app_, wa_);
    }

    void ingest(const std::vector<json>& msgs) {
        auto answer = call("wa_ingest", {{"msgs", msgs}});
        ASSERT_TRUE(answer.ok()) << answer.error();
    }

    // Runs raw SQL on the store's own connection, under its lock, failing the test on error.
    void exec(const std::string& sql) { ASSERT_TRUE(wa_.db.lock()->exec(sql).ok()) << sql; }

    // Every row of a query, each as a list of its values.
    json rows(const std::string& sql) {
        auto db = wa_.db.lock();
        auto stmt = db->prepare(sql);
        if (!stmt) return stmt.error();
        json out = json::array();
        int columns = sqlite3_column_count(stmt->handle());
        // Steps until the statement reports no further row.
        while (*stmt->step()) {
            json row = json::array();
            for (int i = 0; i < columns; ++i) {
                switch (stmt->column_type(i)) {
                    case sql::ColumnType::Integer: row.push_back(stmt->column_int(i)); break;
                    case sql::ColumnType::Null: row.push_back(nullptr); break;
                    default: row.push_back(stmt->column_text(i));
                }
            }
            out.push_back(row);
        }
        return out;
    }

    // The first value of the first row.
    json value_of(const std::string& sql) {
        auto all = rows(sql);
        // With no row, or on a prepare error, the whole result is returned instead of a cell.
        return all.is_array() && !all.empty() ? all[0][0] : all;
    }

    std::vector<json> events_named(const std::string& name) {
        std::vector<json> out;
        // Takes the fixture's queued events, so events read here are gone for later calls.
        for (auto& e : take_events())
            if (e["event"] == name) out.push_back(e);
        return out;
    }

    std::string status() { return *wa_.status_text.lock(); }

    test::ClaudeFixture tool_;
    Wa& wa_;
};

TEST_F(AnalysisPass, ADayOfMessagesBecomesTheDayReportAndItsFollowUpItems) {
    Day d = days_ago(2);
    ingest({msg("w1", "c1", d.at(9, 0), "Bonjour, tu peux m'envoyer le devis ?", {{"chat_name", "Alice"}}),
            msg("w2", "g1", d.at(9, 5), "RDV jeudi 14h", {{"chat_name", "Atelier"}, {"is_group", true},
                                                            {"sender", "Bruno"}}),
            msg("w3", "c1", d.at(9, 10), "Je t'envoie ça demain", {{"from_me", true}})});
    // The existing day row: its old summary and conversations must appear in the tool's input, and
    // its extra en_trop field must not survive the merge.
    exec("INSERT INTO rapports VALUES('" + d.text +
         "', 'ancien résumé', '[{\"chat_id\":\"c1\",\"nom\":\"Alice\",\"resume\":\"vieux\",\"en_trop\":1}]', 5)");
    // Items before the pass: 7 open without a date, 8 open with one, 9 already notified with a
    // hand-set date, 10 closed.
    exec("INSERT INTO suivis(id, type, contact, quoi, echeance, fait, fait_le, notifie, date_manuelle) VALUES"
         "(7, 'relance', 'Zoé', 'Relancer Zoé', NULL, 0, NULL, 0, 0),"
         "(8, 'attente', 'Yann', 'RIB de Yann', '2030-01-01', 0, NULL, 0, 0),"
         "(9, 'rappel', 'Xavier', 'Rappeler Xavier', '2029-05-05', 0, NULL, 1, 1),"
         "(10, 'rappel', 'Walter', 'Fini', '2029-01-01', 1, 111, 1, 0)");
    // The reply mixes usable and broken parts: quoi is trimmed, an unknown type becomes rappel,
    // "demain" gives no due date and "hier" gives the day, "m1" and a bare "2" map to w1 and w2,
    // "m999" maps to nothing, a blank quoi and a non-object are dropped, and priority 3 falls back
    // to normale.
    json reply = {
        {"resume", {{"sujets", {{{"titre", "Devis Alice"}, {"urgent", false}, {"points", {"**Alice** attend"}}}}},
                    {"essentiel", "Envoyer le devis"}}},
        {"conversations", {{{"chat_id", "c1"}, {"nom", "Alice"}, {"resume", "Alice attend mon devis."}},
                           {{"chat_id", "g1"}, {"nom", "Atelier"}, {"resume", "RDV jeudi."}},
                           {{"nom", "sans chat_id"}}}},
        {"nouveaux_suivis",
         {{{"type", "a_repondre"}, {"chat_id", "c1"}, {"contact", "Alice"}, {"quoi", "  Envoyer le devis  "},
           {"depuis", d.text}, {"message", "m1"}, {"echeance", d.text + "T14:30"}, {"priorite", "haute"}},
          {{"type", "inconnu"}, {"quoi", "Appeler Bruno"}, {"echeance", "demain"}, {"message", "2"}},
          {{"quoi", "   "}},
          "pas un objet",
          {{"type", "rappel"}, {"quoi", "RDV"}, {"depuis", "hier"}, {"message", "m999"}, {"priorite", 3}}}},
        {"suivis_clos", {7, "#8", "abc", 10, 7.0}},
        {"suivis_modifies", {{{"id", 9}, {"quoi", "Rappeler Xavier lundi"}, {"echeance", "2030-03-03"}},
                             {{"id", "8"}, {"quoi", "ignoré : id en texte"}},
                             {{"id", 10}, {"echeance", "2030-02-02"}}}}};
    // The JSON is wrapped in prose; the pass must find the object inside the surrounding text.
    tool_.script({{"reply", "Voici le JSON :\n" + reply.dump() + "\nBonne journée."}});
    // Drops the ingest's events so only the pass's events are counted.
    take_events();
    auto started = now_unix();
    run_pass();

    // The tool saw the prompt, the day and the new messages.
    auto calls = tool_.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The prompt is the tool's last argument and the store folder its working directory.
    EXPECT_EQ(calls[0]["argv"].back(), std::string(ANALYSIS_PROMPT));
    EXPECT_EQ(calls[0]["cwd"], wa_.dir.string());
    std::string input = calls[0]["stdin"];
    EXPECT_NE(input.find("Journée analysée : " + french_long_date(d.ymd) + ".\n"), std::string::npos);
    EXPECT_NE(input.find("\nancien résumé\n"), std::string::npos);
    EXPECT_NE(input.find("- [c1] Alice : vieux\n"), std::string::npos);
    // An item without a chat still shows the conversation label, empty.
    EXPECT_NE(input.find("#7 [relance] Zoé : Relancer Zoé (conversation )\n"), std::string::npos);
    EXPECT_EQ(input.find("#10 "), std::string::npos);  // closed items are not shown
    // Tags follow ingest order: w2, the second ingested row, is tagged m2.
    EXPECT_NE(input.find("### « Atelier » (chat_id: g1) — groupe\n(m2) [09:05] Bruno : RDV jeudi 14h\n"),
              std::string::npos);
    EXPECT_NE(input.find("(m3) [09:10] Moi : Je t'envoie ça demain\n"), std::string::npos);

    // The day row: the summary as compact sorted JSON, the conversations merged.
    auto report = rows("SELECT jour, resume, conversations, maj FROM rapports");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0][0], d.text);
    // Summary keys come out sorted, essentiel before sujets, whatever order the reply used.
    EXPECT_EQ(report[0][1],
              R"({"essentiel":"Envoyer le devis","sujets":[{"points":["**Alice** attend"],"titre":"Devis Alice","urgent":false}]})");
    // Both conversations are replaced by the reply's; the entry without chat_id is dropped.
    EXPECT_EQ(report[0][2],
              R"([{"chat_id":"c1","nom":"Alice","resume":"Alice attend mon devis."},{"chat_id":"g1","nom":"Atelier","resume":"RDV jeudi."}])");
    EXPECT_GE(report[0][3].get<std::int64_t>(), started);

    // Items: three new ones, 7 and 8 closed, 9 amended but for its hand-set
    // date, 10 (closed) re-dated and re-armed.
    auto items = rows(
        "SELECT id, type, chat_id, contact, quoi, echeance, priorite, depuis, message, fait, fait_le IS NOT NULL, "
        "notifie FROM suivis ORDER BY id");
    // Closings 7 and "#8" both count and "abc" is skipped; 9's text changes while its hand-set due
    // date stays; the string id "8" amends nothing; 10 gets the new date and notifie 0 but stays
    // done.
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0], json({7, "relance", nullptr, "Zoé", "Relancer Zoé", nullptr, nullptr, nullptr, nullptr, 1, 1, 0}));
    EXPECT_EQ(items[1], json({8, "attente", nullptr, "Yann", "RIB de Yann", "2030-01-01", nullptr, nullptr, nullptr, 1, 1, 0}));
    EXPECT_EQ(items[2], json({9, "rappel", nullptr, "Xavier", "Rappeler Xavier lundi", "2029-05-05", nullptr, nullptr,
                              nullptr, 0, 0, 1}));
    EXPECT_EQ(items[3], json({10, "rappel", nullptr, "Walter", "Fini", "2030-02-02", nullptr, nullptr, nullptr, 1, 1, 0}));
    // Re-dating a closed item keeps its original closing time, 111.
    EXPECT_EQ(value_of("SELECT fait_le FROM suivis WHERE id=10"), 111);
    EXPECT_EQ(items[4], json({11, "a_repondre", "c1", "Alice", "Envoyer le devis", d.text + "T14:30", "haute", d.text,
                              "w1", 0, 0, 0}));
    // A missing chat and contact are stored as empty strings, not null.
    EXPECT_EQ(items[5], json({12, "rappel", "", "", "Appeler Bruno", nullptr, "normale", d.text, "w2", 0, 0, 0}));
    EXPECT_EQ(items[6], json({13, "rappel", "", "", "RDV", nullptr, "normale", d.text, nullptr, 0, 0, 0}));
    // Exactly the three new items carry a creation time from this pass.
    EXPECT_EQ(value_of("SELECT count(*) FROM suivis WHERE cree >= " + std::to_string(started)), 3);

    // Marks, progress, status and log.
    EXPECT_EQ(value_of("SELECT count(*) FROM messages WHERE analyse=1"), 3);
    EXPECT_GE(wa_.last_analysis, started);
    // The end time is kept both in memory and in the meta table, as the same number.
    EXPECT_EQ(meta_get(wa_, "derniere_analyse"), std::to_string(wa_.last_analysis));
    EXPECT_FALSE(wa_.running);
    EXPECT_FALSE(wa_.pending);
    EXPECT_EQ(status(), "");
    auto events = take_events();
    std::vector<json> progress;
    for (auto& e : events)
        if (e["event"] == "wa-progress") progress.push_back(e["payload"]);
    // One progress event at the batch's start (0 of 3) and one at its end (3 of 3).
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0]["analyse_total"], 3);
    EXPECT_EQ(progress[0]["analyse_fait"], 0);
    EXPECT_EQ(progress[1]["analyse_fait"], 3);
    EXPECT_EQ(events.back()["event"], "wa-updated");
    // The log line gives the batch's message count and its day.
    EXPECT_NE(web_log_text().find("[suivi] analyse : 3 message(s) du " + d.text + " intégrés\n"), std::string::npos);
}

TEST_F(AnalysisPass, TakesTheEarliestDayFirstInBatchesOfFiveHundred) {
    Day earlier = days_ago(3), later = days_ago(2);
    std::vector<json> many;
    // 1200 rows of the later day spread over seven chats, one second apart.
    for (int i = 0; i < 1200; ++i)
        many.push_back(msg("l" + std::to_string(i), "c" + std::to_string(i % 7), later.at(10, 0, i), "m"));
    ingest(many);  // the later day arrives first
    std::vector<json> few;
    // Five rows of an earlier day, ingested after the others.
    for (int i = 0; i < 5; ++i) few.push_back(msg("e" + std::to_string(i), "c1", earlier.at(10, 0, i), "m"));
    ingest(few);
    tool_.script({{"reply", "{}"}});
    take_events();
    run_pass();

    auto calls = tool_.calls();
    ASSERT_EQ(calls.size(), 4u);
    std::vector<std::size_t> sizes;
    for (auto& c : calls) {
        std::string input = c["stdin"];
        std::size_t lines = 0;
        // Counts the tagged message lines of each input; context lines carry no tag.
        for (auto at = input.find("\n(m"); at != std::string::npos; at = input.find("\n(m", at + 1)) ++lines;
        sizes.push_back(lines);
    }
    // The earlier day goes alone first even with only five rows; the later day's 1200 are cut into
    // 500, 500 and 200.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{5, 500, 500, 200}));
    EXPECT_NE(calls[0]["stdin"].get<std::string>().find(french_long_date(earlier.ymd)), std::string::npos);
    // A reply without any key still writes the day row and marks the batch.
    EXPECT_EQ(rows("SELECT jour, resume, conversations FROM rapports ORDER BY jour"),
              json({{earlier.text, "", "[]"}, {later.text, "", "[]"}}));
    // No row is left pending, and each day's row holds an empty summary and "[]" as conversations.
    EXPECT_EQ(value_of("SELECT count(*) FROM messages WHERE analyse=0"), 0);
    auto progress = events_named("wa-progress");
    // Five progress events: one at the start and one after each of the four batches, ending at
    // 1205 of 1205.
    ASSERT_EQ(progress.size(), 5u);
    EXPECT_EQ(progress.back()["payload"]["analyse_fait"], 1205);
    EXPECT_EQ(progress.back()["payload"]["analyse_total"], 1205);
}

TEST_F(AnalysisPass, AVoiceNoteWaitsHalfAnHourForItsTranscription) {
    tool_.script({{"reply", "{}"}});
    auto now = now_unix();
    // A voice note ten minutes old with no transcription is held back, so the pass has nothing to
    // send.
    ingest({msg("v1", "c1", now - 600, "", {{"kind", "ptt"}, {"duration", 7}})});
    run_pass();
    EXPECT_TRUE(tool_.calls().empty());
    EXPECT_EQ(meta_get(wa_, "derniere_analyse"), "");  // an empty pass leaves the marks alone
    // The in-memory time also stays at zero.
    EXPECT_EQ(wa_.last_analysis, 0);
    EXPECT_FALSE(wa_.running);

    ingest({msg("v2", "c1", now - 600, "", {{"kind", "ptt"}, {"duration", 9}})});
    // Once transcribed, a note of the same age goes in with its text while v1 still waits.
    exec("UPDATE messages SET audio_etat='fait', transcription='on se voit demain' WHERE id='v2'");
    run_pass();
    ASSERT_EQ(tool_.calls().size(), 1u);
    EXPECT_NE(tool_.calls()[0]["stdin"].get<std::string>().find("[vocal 9 s] « on se voit demain »"), std::string::npos);
    EXPECT_EQ(value_of("SELECT group_concat(id) FROM messages WHERE analyse=0"), "v1");

    // Moving v1 to 1900 seconds old, past the half hour, lets it go in untranscribed.
    exec("UPDATE messages SET ts=" + std::to_string(now - 1900) + " WHERE id='v1'");
    run_pass();
    ASSERT_EQ(tool_.calls().size(), 2u);
    EXPECT_NE(tool_.calls()[1]["stdin"].get<std::string>().find("[vocal 7 s, non transcrit]"), std::string::npos);
    EXPECT_EQ(value_of("SELECT count(*) FROM messages WHERE analyse=0"), 0);
}

TEST_F(AnalysisPass, AFailedBatchWritesNothingAndSaysWhy) {
    Day d = days_ago(1);
    ingest({msg("a", "c1", d.at(8, 0), "un"), msg("b", "c2", d.at(8, 1), "deux")});
    // A write that fails half-way must roll back what came before it.
    exec("CREATE TRIGGER refus BEFORE UPDATE OF analyse ON messages WHEN NEW.n=2 "
         "BEGIN SELECT RAISE(ABORT, 'écriture refusée'); END");
    // A reply that would write a report and an item; the trigger then refuses marking message 2,
    // so the whole batch must roll back.
    json full_reply = {{"resume", "résumé"}, {"nouveaux_suivis", {{{"quoi", "x"}}}}};
    // Each case is one failure: the tool's error, a non-JSON reply over 200 characters cut with an
    // ellipsis, a shorter invalid reply shown whole, unreadable output, and the refused write.
    struct Case {
        json step;
        std::string error;
    } cases[] = {
        {{{"error", "quota dépassé"}}, "quota dépassé"},
        {{{"reply", std::string(250, 'x')}}, "JSON invalide : " + std::string(200, 'x') + "…"},
        {{{"reply", "{ pas du json }"}}, "JSON invalide : { pas du json }"},
        {{{"stdout", "panne"}}, "réponse illisible : panne"},
        {{{"reply", full_reply.dump()}}, "écriture refusée"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        tool_.script(c.step);
        run_pass();
        // The status line and the log both carry the cause.
        EXPECT_EQ(status(), "Analyse échouée : " + c.error);
        EXPECT_NE(web_log_text().find("[suivi] analyse : " + c.error + "\n"), std::string::npos);
        // pending stays set and both messages remain unanalysed.
        EXPECT_TRUE(wa_.pending);
        EXPECT_FALSE(wa_.running);
        EXPECT_EQ(value_of("SELECT count(*) FROM messages WHERE analyse=0"), 2);
        EXPECT_EQ(value_of("SELECT (SELECT count(*) FROM rapports) + (SELECT count(*) FROM suivis)"), 0);
        // The last-analysis mark is written even though the pass failed.
        EXPECT_NE(meta_get(wa_, "derniere_analyse"), "");
    }
    EXPECT_EQ(tool_.calls().size(), std::size(cases));  // one run per pass: a failure ends it
}

TEST_F(AnalysisPass, AskingWhileAPassRunsStartsNoSecondOne) {
    ingest({msg("a", "c1", now_unix() - 100, "un")});
    // The run lasts until the test has asked again.
    tool_.script({{"wait_file", "assez"}, {"reply", "{}"}});
    // A tick asked for decides on a pass first, then sends the badge.
    auto tick_done = [&] {
        // Polls the platform records until a badge event appears, which marks the tick's end.
        return test::eventually([&] {
            for (const auto& record : platform_.records())
                if (record.value("event", "") == "badge") return true;
            return false;
        });
    };
    // The first request, from the shell, starts a pass whose tool run then waits.
    ASSERT_TRUE(call("wa_analyze", json::object(), "shell").ok());
    ASSERT_TRUE(tick_done());
    ASSERT_TRUE(wa_.running);
    take_events();
    // A second request while the pass runs answers null and starts nothing.
    EXPECT_EQ(call("wa_analyze", json::object(), "shell").value(), json(nullptr));
    ASSERT_TRUE(tick_done());
    test::write_file(home_.path() / "assez", "");
    ASSERT_TRUE(test::eventually([&] { return !wa_.running; }));
    EXPECT_EQ(tool_.calls().size(), 1u);
    EXPECT_TRUE(wa_.forced);  // left for the next start
    // The one run's reply marked the message analysed.
    EXPECT_EQ(value_of("SELECT analyse FROM messages"), 1);
}

}  // namespace
}  // namespace quilmera
