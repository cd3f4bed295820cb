// The summary maintenance job against the stand-in assistant tool.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "assistant/claude_fixture.hpp"
#include "assistant/maintenance_prompts.hpp"
#include "assistant/summary_maintenance.hpp"
#include "wa/store_access.hpp"
#include "wa/store_fixture.hpp"

namespace quilmera {
namespace {

using namespace std::chrono_literals;

class SummaryMaintenance : public test::StoreFixture {
protected:
    SummaryMaintenance() : claude_(home_.path()) { start(); }

    Wa& wa() { return *app_.wa(); }

    // The database lock is held for this one statement only. A failing ASSERT_TRUE here returns
    // from this helper, not from the test, and gtest still marks the test failed.
    void exec(const std::string& sql) {
        auto db = wa().db.lock();
        auto done = db->exec(sql);
        ASSERT_TRUE(done) << done.error();
    }
    std::vector<std::string> column(const std::string& sql) {
        auto db = wa().db.lock();
        return sql::read_text_column(*db, sql);
    }
    // This drains every pending event, not just the updates. Each comparison adds 1 or 0 to the
    // count.
    std::size_t updates_emitted() {
        std::size_t n = 0;
        for (const auto& e : take_events()) n += e["event"] == "wa-updated";
        return n;
    }

    test::ClaudeFixture claude_;
};

// One run with premiere_personne unset covers two things: reformatting plain-text summaries, and
// rewriting items and day conversations into the first person in batches. Each reply is checked so
// that only well-formed entries whose ids match a row are applied.
TEST_F(SummaryMaintenance, FirstStartRewritesSummariesItemsAndConversationsOnceAndOnlyWhatTheRepliesAllow) {
    exec(R"(INSERT INTO rapports(jour, resume, conversations, maj) VALUES
        ('2025-06-02', '{"essentiel":"déjà","sujets":[]}',
         '[{"chat_id":"a","nom":"Ana","resume":"Moi a écrit"},{"chat_id":"b","nom":"Bo"},"pas un objet"]', 1),
        ('2025-06-03', 'Moi a vu Ana.', 'pas du json', 1))");
    // 85 items with text make three batches of 40, 40 and 5 (ids 1–40, 41–80 and 81–85).
    for (int i = 1; i <= 85; ++i)
        exec("INSERT INTO suivis(id, type, quoi) VALUES(" + std::to_string(i) + ", 'rappel', 'Moi doit " +
             std::to_string(i) + "')");
    // An item whose text is NULL is left out of every batch, so 86 items still give the 85 counted
    // above.
    exec("INSERT INTO suivis(id, type, quoi) VALUES(86, 'rappel', NULL)");
    // The replies are consumed in call order. The summary reply is wrapped in prose. The first
    // batch reply mixes an id outside its batch (85), a blank text, a float id, an unknown id and
    // an entry with no text. The second batch fails. The first day reply has an empty text,
    // out-of-range ids and a negative id.
    claude_.script({{"steps",
                     {
                         {{"reply", "Voici : {\"essentiel\":\"J'ai vu Ana.\",\"sujets\":[{\"titre\":\"Ana\","
                                    "\"urgent\":false,\"points\":[\"vue\"]}]} voilà"}},
                         {{"reply", "{\"essentiel\":\"x\",\"sujets\":[]}"}},
                         {{"reply", "Voici la liste :\n[{\"id\":1,\"texte\":\"Je dois 1\"},{\"id\":2,\"texte\":\" \"},"
                                    "{\"id\":85,\"texte\":\"Je dois 85\"},{\"id\":3.0,\"texte\":\"flottant\"},"
                                    "{\"id\":999,\"texte\":\"fantôme\"},{\"id\":4}]\nFin."}},
                         {{"error", "surcharge"}},
                         {{"reply", "[{\"id\":81,\"texte\":\"J'attends 81\"}]"}},
                         {{"reply", "[{\"id\":0,\"texte\":\"\"},{\"id\":1,\"texte\":\"J'ai parlé à Bo\"},"
                                    "{\"id\":2,\"texte\":\"ignoré\"},{\"id\":7,\"texte\":\"hors liste\"},"
                                    "{\"id\":-1,\"texte\":\"négatif\"}]"}},
                         {{"reply", "[]"}},
                     }}});
    // This drops the events from start(), so updates_emitted() counts only the job's events.
    take_events();

    first_person_maintenance(app_, wa());

    auto calls = claude_.calls();
    // Only 2025-06-03 holds plain text, so one reformat call is made. 2025-06-02 already holds a
    // JSON object and is not reformatted.
    ASSERT_EQ(calls.size(), 7u);  // 2 summaries, 3 lists of items (40, 40, 5), 2 days
    EXPECT_EQ(calls[0]["stdin"], "Moi a vu Ana.");  // newest day first
    EXPECT_EQ(calls[0]["argv"].back(), kSummaryReformatPrompt);
    EXPECT_EQ(calls[0]["cwd"], store_dir().string());
    json first_list = json::parse(calls[2]["stdin"].get<std::string>());
    EXPECT_EQ(first_list.size(), 40u);
    // Batch text is sent as compact JSON with "id" before "texte", in id order.
    EXPECT_TRUE(calls[2]["stdin"].get<std::string>().starts_with(R"([{"id":1,"texte":"Moi doit 1"},{"id":2,"texte")"));
    // The failed second batch does not stop the job: the third batch still goes out with the last
    // five ids.
    EXPECT_EQ(calls[4]["stdin"], R"([{"id":81,"texte":"Moi doit 81"},{"id":82,"texte":"Moi doit 82"},)"
                                 R"({"id":83,"texte":"Moi doit 83"},{"id":84,"texte":"Moi doit 84"},)"
                                 R"({"id":85,"texte":"Moi doit 85"}])");
    // The 2025-06-02 conversations are numbered by their position in the array. An entry with no
    // "resume" is sent as null, and so is the entry that is not an object.
    EXPECT_EQ(calls[5]["stdin"], R"([{"id":0,"texte":"Moi a écrit"},{"id":1,"texte":null},{"id":2,"texte":null}])");
    EXPECT_EQ(calls[6]["stdin"], "[]");
    for (std::size_t i = 2; i < calls.size(); ++i) EXPECT_EQ(calls[i]["argv"].back(), kFirstPersonPrompt);

    // Stored summaries are re-serialised with sorted keys, so "points" comes before "titre" and
    // "urgent". The text around the JSON in the reply is dropped.
    EXPECT_EQ(column("SELECT resume FROM rapports ORDER BY jour"),
              (std::vector<std::string>{
                  R"({"essentiel":"déjà","sujets":[]})",
                  R"({"essentiel":"J'ai vu Ana.","sujets":[{"points":["vue"],"titre":"Ana","urgent":false}]})"}));
    // The empty text for id 0 is stored as given. Id 1 gains a "resume" key. Id 2 is not an object
    // and stays untouched, and ids 7 and -1 change nothing. Unparsable conversations ("pas du
    // json") were sent as [] and are stored as [].
    EXPECT_EQ(column("SELECT conversations FROM rapports ORDER BY jour"),
              (std::vector<std::string>{
                  R"([{"chat_id":"a","nom":"Ana","resume":""},{"chat_id":"b","nom":"Bo","resume":"J'ai parlé à Bo"},)"
                  R"("pas un objet"])",
                  "[]"}));
    // Id 85 is outside the first batch, yet its text from that reply is kept. Id 2 (blank text),
    // id 3 (float id), id 4 (no text) and 41 (the failed batch) keep their old text.
    EXPECT_EQ(column("SELECT id || '=' || quoi FROM suivis WHERE id IN (1,2,3,4,41,81,85) ORDER BY id"),
              (std::vector<std::string>{"1=Je dois 1", "2=Moi doit 2", "3=Moi doit 3", "4=Moi doit 4",
                                        "41=Moi doit 41", "81=J'attends 81", "85=Je dois 85"}));
    // Unknown id 999 adds no row.
    EXPECT_EQ(column("SELECT count(*) || '' FROM suivis WHERE id=999"), std::vector<std::string>{"0"});

    auto log = web_log_text();
    EXPECT_NE(log.find("[suivi] résumé du 2025-06-03 remis en forme\n"), std::string::npos) << log;
    // The day that already held JSON leaves no trace in the log.
    EXPECT_EQ(log.find("2025-06-02"), std::string::npos) << log;
    EXPECT_NE(log.find("[suivi] suivis et résumés existants réécrits à la 1re personne\n"), std::string::npos);
    // The job emits two "wa-updated" events here.
    EXPECT_EQ(updates_emitted(), 2u);
    EXPECT_EQ(meta_get(wa(), "premiere_personne"), "1");
}

// Any value of premiere_personne, not just "1", skips the first-person rewrite.
TEST_F(SummaryMaintenance, LaterStartsOnlyReformatPlainTextSummaries) {
    meta_set(wa(), "premiere_personne", "n'importe");
    // Leading spaces before a JSON object still count as JSON, and an empty summary is not sent at
    // all. That leaves only "Texte simple" to reformat.
    exec(R"(INSERT INTO rapports(jour, resume, conversations) VALUES
        ('2025-06-01', '  {"essentiel":"a","sujets":[]}', '[]'),
        ('2025-06-02', 'Texte simple', '[]'),
        ('2025-06-03', '', '[]'))");
    exec("INSERT INTO suivis(id, type, quoi) VALUES(1, 'rappel', 'Moi doit')");
    // A script without "steps" gives the same reply to every run.
    claude_.script({{"reply", R"({"essentiel":"e","sujets":[{"titre":"t","urgent":true,"points":["p"]}]})"}});

    first_person_maintenance(app_, wa());

    auto calls = claude_.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["stdin"], "Texte simple");
    EXPECT_EQ(column("SELECT resume FROM rapports WHERE jour='2025-06-02'"),
              std::vector<std::string>{R"({"essentiel":"e","sujets":[{"points":["p"],"titre":"t","urgent":true}]})"});
    EXPECT_EQ(column("SELECT quoi FROM suivis"), std::vector<std::string>{"Moi doit"});
    EXPECT_EQ(web_log_text().find("1re personne"), std::string::npos);
}

// A summary changed while the tool is still working is not overwritten by the tool's reply.
// Failures of the later calls still end with premiere_personne set to "1".
TEST_F(SummaryMaintenance, AWriteMadeDuringARunStandsAndFailuresStillEndTheRewrite) {
    exec("INSERT INTO rapports(jour, resume, conversations) VALUES('2025-06-02', 'Ancien', '[]')");
    exec("INSERT INTO suivis(id, type, quoi) VALUES(1, 'rappel', 'Moi doit')");
    // The first run sleeps for one second before replying, which leaves room for the concurrent
    // update. Every later run fails.
    claude_.script({{"steps",
                     {{{"sleep_ms", 1000},
                       {"reply", R"({"essentiel":"e","sujets":[{"titre":"t","urgent":false,"points":["p"]}]})"}},
                      {{"error", "panne"}}}}});
    std::thread job([&] { first_person_maintenance(app_, wa()); });
    // The analysis writes the day while the tool works on the old text.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (claude_.calls().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    // This write lands while the job is waiting for the reformat reply.
    exec("UPDATE rapports SET resume='Nouveau' WHERE jour='2025-06-02'");
    job.join();

    // The log below still reports this day as reformatted, even though "Nouveau" stands.
    EXPECT_EQ(column("SELECT resume FROM rapports"), std::vector<std::string>{"Nouveau"});
    EXPECT_EQ(column("SELECT quoi FROM suivis"), std::vector<std::string>{"Moi doit"});
    // The script's second step fails both the items call and the day call.
    EXPECT_EQ(claude_.calls().size(), 3u);  // the summary, the items, the day
    auto log = web_log_text();
    EXPECT_NE(log.find("résumé du 2025-06-02 remis en forme"), std::string::npos) << log;
    EXPECT_NE(log.find("réécrits à la 1re personne"), std::string::npos) << log;
    // The rewrite counts as done even though its calls failed.
    EXPECT_EQ(meta_get(wa(), "premiere_personne"), "1");
}

}  // namespace
}  // namespace quilmera
