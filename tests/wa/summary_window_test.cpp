// The summary window and the pop-up decisions of the tick, on the headless
// platform: which window opens with which address and controls, at most
// one at a time, and what an acknowledgement leaves.

#include <gtest/gtest.h>

#include "followup_fixture.hpp"
#include "wa/popups.hpp"
#include "wa/store_access.hpp"

namespace quilmera {
namespace {

using test::exec_sql;
using test::local_ts;
using test::records_of;

// Runs with the Paris zone, so local_ts and the pop-up hours are read in one fixed time zone.
class SummaryWindow : public test::StoreFixture {
protected:
    SummaryWindow() : zone_("Europe/Paris") {}

    // Runs what was posted to the main thread, then hands over the window
    // operations recorded since the last look.
    std::vector<json> window_records() {
        // Running what was posted to the main thread first makes its window operations appear in
        // the records taken next.
        platform_.main_queue().drain();
        std::vector<json> out;
        for (auto& record : platform_.take_records())
            if (record.contains("platform") && record["platform"] != "notify") out.push_back(record);
        return out;
    }

    // The address of the window's page when it was created, else "".
    static std::string created_url(const std::vector<json>& records) {
        // Only the first create_webview record counts, which is enough since at most one summary
        // window is built per look.
        auto views = records_of(records, "platform", "create_webview");
        return views.empty() ? "" : views.front()["url"].get<std::string>();
    }

    // Calls a command as the page in the resume web view, the page the summary window shows.
    Result<json> page_call(const std::string& command, json args) {
        return call(command, std::move(args), "resume");
    }

    test::ScopedZone zone_;
};

TEST_F(SummaryWindow, FreeModeOpensOnceWithNormalControlsAndIsRaisedAfterwards) {
    start();
    std::string today = day_of_ts(now_unix());
    // A null day asks for free mode on today, computed from now_unix as today is above.
    ASSERT_TRUE(call("wa_resume_open", {{"day", nullptr}}, "shell"));
    auto records = window_records();
    // Exactly two records: the window with its full spec, then its web view.
    ASSERT_EQ(records.size(), 2u) << json(records);
    EXPECT_EQ(records[0], json({{"platform", "create_window"}, {"window", "resume"}, {"title", "Résumés WhatsApp"},
                                {"width", 760}, {"height", 780}, {"min_width", 520}, {"min_height", 420},
                                {"center", true}, {"always_on_top", false}, {"resizable", true},
                                {"closable", true}, {"minimizable", true}}));
    EXPECT_EQ(records[1]["webview"], "resume");
    EXPECT_EQ(records[1]["auto_resize"], true);
    // In free mode the day shown and the key are both today.
    EXPECT_EQ(created_url(records), fmt::format("quilmera://localhost/resume.html?mode=libre&day={0}&key={0}", today));

    // A second request raises the open window and keeps its address.
    ASSERT_TRUE(call("wa_resume_open", {{"day", "2024-06-01"}}, "shell"));
    EXPECT_EQ(window_records(), (std::vector<json>{{{"platform", "show_window"}, {"window", "resume"}},
                                                   {{"platform", "focus_window"}, {"window", "resume"}}}));

    // Closing from the page writes no acknowledgement in free mode.
    Wa& wa = *app_.wa();
    // A free-mode acknowledgement closes the window and writes neither pop-up key.
    ASSERT_TRUE(page_call("wa_popup_ok", {{"mode", "libre"}, {"key", today}}));
    EXPECT_EQ(window_records(), (std::vector<json>{{{"platform", "close_window"}, {"window", "resume"}}}));
    EXPECT_EQ(meta_get(wa, "popup_matin"), "");
    EXPECT_EQ(meta_get(wa, "popup_soir"), "");

    // A day that is not a date shows today; nothing of it reaches the address.
    ASSERT_TRUE(call("wa_resume_open", {{"day", "2024-06-01&mode=soir"}}, "shell"));
    EXPECT_EQ(created_url(window_records()),
              fmt::format("quilmera://localhost/resume.html?mode=libre&day={0}&key={0}", today));
}

TEST_F(SummaryWindow, MorningPopUpShowsTheLatestSummarisedDayUntilAcknowledged) {
    Wa& wa = start();
    // The morning shows the latest earlier day with a non-empty summary: the day with b, since the
    // next day's summary is empty and today's row is not earlier.
    exec_sql(wa, "INSERT INTO rapports(jour, resume) VALUES('2024-05-30', 'a'), ('2024-05-31', 'b'), ('2024-06-01', ''),"
                 " ('2024-06-03', 'aujourd''hui')");

    // One second before eight nothing opens and nothing is written.
    decide_popups(app_, wa, local_ts(2024, 6, 3, 7, 59, 59));
    EXPECT_TRUE(window_records().empty());
    EXPECT_EQ(meta_get(wa, "popup_matin"), "");

    // At eight: the window, its web view and an attention request, three records; the window stays
    // on top and cannot be closed or minimised, and its key is today while its day is the
    // summarised one.
    decide_popups(app_, wa, local_ts(2024, 6, 3, 8, 0));
    auto records = window_records();
    ASSERT_EQ(records.size(), 3u) << json(records);
    EXPECT_EQ(records[0]["title"], "Rappel de la veille");
    EXPECT_EQ(records[0]["always_on_top"], true);
    EXPECT_EQ(records[0]["closable"], false);
    EXPECT_EQ(records[0]["minimizable"], false);
    EXPECT_EQ(created_url(records), "quilmera://localhost/resume.html?mode=matin&day=2024-05-31&key=2024-06-03");
    EXPECT_EQ(records[2], json({{"platform", "request_window_attention"}, {"window", "resume"}, {"kind", "informational"}}));

    // While it is open no decision is taken; the user's acknowledgement closes it for the day.
    decide_popups(app_, wa, local_ts(2024, 6, 3, 8, 1));
    EXPECT_TRUE(window_records().empty());
    // The acknowledgement closes the window and stores today's key in popup_matin, so the later
    // tick that day opens nothing.
    ASSERT_TRUE(page_call("wa_popup_ok", {{"mode", "matin"}, {"key", "2024-06-03"}}));
    EXPECT_EQ(window_records(), (std::vector<json>{{{"platform", "close_window"}, {"window", "resume"}}}));
    EXPECT_EQ(meta_get(wa, "popup_matin"), "2024-06-03");
    decide_popups(app_, wa, local_ts(2024, 6, 3, 9, 0));
    EXPECT_TRUE(window_records().empty());
    // The next morning asks again.
    decide_popups(app_, wa, local_ts(2024, 6, 4, 8, 0));
    EXPECT_EQ(created_url(window_records()), "quilmera://localhost/resume.html?mode=matin&day=2024-06-03&key=2024-06-04");
}

TEST_F(SummaryWindow, AnAcknowledgementTheStoreRefusesWaitsInMemoryAndThePopUpStaysClosed) {
    Wa& wa = start();
    exec_sql(wa, "INSERT INTO rapports(jour, resume) VALUES('2024-06-03', 'la journée')");
    // Reads the meta table directly, so only what has reached the database counts.
    auto stored = [&] {
        auto db = wa.db.lock();
        auto values = sql::read_text_column(*db, "SELECT valeur FROM meta WHERE cle='popup_soir'");
        return values.empty() ? std::string() : values.front();
    };
    // At 19:00 with a summary for today, the evening pop-up opens with both day and key set to
    // today.
    decide_popups(app_, wa, local_ts(2024, 6, 3, 19, 0));
    ASSERT_EQ(created_url(window_records()), "quilmera://localhost/resume.html?mode=soir&day=2024-06-03&key=2024-06-03");

    // query_only makes every write fail; the acknowledgement still answers null and closes the
    // window.
    exec_sql(wa, "PRAGMA query_only=1");
    ASSERT_EQ(*page_call("wa_popup_ok", {{"mode", "soir"}, {"key", "2024-06-03"}}), nullptr);
    EXPECT_EQ(window_records(), (std::vector<json>{{{"platform", "close_window"}, {"window", "resume"}}}));
    // Each retry of write_unsaved_meta fails, yet the tick opens nothing, because the
    // acknowledgement held in memory counts for the day.
    for (int minute : {10, 20, 59}) {
        write_unsaved_meta(wa);
        decide_popups(app_, wa, local_ts(2024, 6, 3, 19, minute));
        EXPECT_TRUE(window_records().empty()) << minute;
    }
    EXPECT_EQ(stored(), "");
    // The log line uses the user wording of the refusal; find equal to rfind shows it was written
    // once despite three failed retries.
    const std::string line = "résumé validé, pas encore enregistré : le disque refuse l’écriture ; nouvel essai automatique";
    EXPECT_NE(web_log_text().find(" [suivi] " + line + "\n"), std::string::npos) << web_log_text();
    EXPECT_EQ(web_log_text().find(line), web_log_text().rfind(line));

    // Room again: the tick writes it, and a start finds it.
    exec_sql(wa, "PRAGMA query_only=0");
    write_unsaved_meta(wa);
    EXPECT_EQ(stored(), "2024-06-03");
    decide_popups(app_, start(), local_ts(2024, 6, 3, 20, 0));
    EXPECT_TRUE(window_records().empty());

    // A value that waits never goes over a newer one written meanwhile.
    Wa& again = *app_.wa();
    exec_sql(again, "PRAGMA query_only=1");
    // An acknowledgement for a later day is held while writes fail; meta_set then stores a newer
    // value directly, and the held one is not written over it.
    ASSERT_TRUE(page_call("wa_popup_ok", {{"mode", "soir"}, {"key", "2024-06-04"}}));
    exec_sql(again, "PRAGMA query_only=0");
    meta_set(again, "popup_soir", "2024-06-05");
    write_unsaved_meta(again);
    EXPECT_EQ(meta_get(again, "popup_soir"), "2024-06-05");
}

TEST_F(SummaryWindow, EveningPopUpWaitsForTheAnalysisUntilAQuarterPastSix) {
    Wa& wa = start();
    // Morning already acknowledged for the test day, so each tick decides only the evening.
    meta_set(wa, "popup_matin", "2024-06-03");

    struct Case {
        int hour, minute;
        bool pending, running, summary_today;
        std::string window;       // the address's mode and day, "" for none
        bool forced;              // Wa.forced afterwards
        std::string popup_soir;   // meta afterwards
    };
    // Before 18:00 nothing; from 18:00 a pending analysis holds the pop-up and sets forced, and a
    // running pass holds it too; at 18:15 pending no longer holds, at 19:05 running does not; with
    // no summary at 18:15 the day is marked done without a window.
    const Case cases[] = {
        {17, 59, false, false, true, "", false, ""},
        {18, 5, true, false, true, "", true, ""},    // waits, and asks for the analysis now
        {18, 5, false, true, true, "", false, ""},   // waits for the running pass
        {18, 5, false, false, true, "mode=soir&day=2024-06-03&key=2024-06-03", false, ""},
        {18, 15, true, false, true, "mode=soir&day=2024-06-03&key=2024-06-03", false, ""},
        {18, 15, true, false, false, "", false, "2024-06-03"},  // nothing to show today
        {19, 5, false, true, true, "mode=soir&day=2024-06-03&key=2024-06-03", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}:{:02} pending {} running {} summary {}", c.hour, c.minute, c.pending, c.running,
                                 c.summary_today));
        // Each case starts with no summary, no evening key and its own flags, with forced cleared
        // so only this tick can set it.
        exec_sql(wa, "DELETE FROM rapports; DELETE FROM meta WHERE cle='popup_soir'");
        if (c.summary_today) exec_sql(wa, "INSERT INTO rapports(jour, resume) VALUES('2024-06-03', 'journée')");
        wa.pending = c.pending;
        wa.running = c.running;
        wa.forced = false;

        decide_popups(app_, wa, local_ts(2024, 6, 3, c.hour, c.minute));
        auto url = created_url(window_records());
        EXPECT_EQ(url, c.window.empty() ? "" : "quilmera://localhost/resume.html?" + c.window);
        EXPECT_EQ(wa.forced.load(), c.forced);
        EXPECT_EQ(meta_get(wa, "popup_soir"), c.popup_soir);
        if (!url.empty()) {
            // Closing with a free-mode acknowledgement leaves no window open for the next case and
            // writes no key.
            ASSERT_TRUE(page_call("wa_popup_ok", {{"mode", "libre"}, {"key", ""}}));
        }
        // Drops whatever the close recorded, so the next case reads only its own operations.
        window_records();
    }
}

TEST_F(SummaryWindow, WithoutEarlierSummaryTheMorningIsSkippedAndTheEveningDecidedInTheSameTick) {
    Wa& wa = start();
    // Only today has a summary, so the morning has nothing earlier to show: it is marked done for
    // today, and the evening opens in the same tick.
    exec_sql(wa, "INSERT INTO rapports(jour, resume) VALUES('2024-06-03', 'journée')");
    decide_popups(app_, wa, local_ts(2024, 6, 3, 20, 0));
    EXPECT_EQ(meta_get(wa, "popup_matin"), "2024-06-03");
    EXPECT_EQ(created_url(window_records()), "quilmera://localhost/resume.html?mode=soir&day=2024-06-03&key=2024-06-03");
}

TEST_F(SummaryWindow, AnOpenFreeWindowHoldsEveryDecision) {
    Wa& wa = start();
    // An open free window blocks the tick: nothing opens, and neither key is marked done, so both
    // wait for the window to close.
    ASSERT_TRUE(call("wa_resume_open", json::object(), "shell"));
    window_records();
    decide_popups(app_, wa, local_ts(2024, 6, 3, 20, 0));
    EXPECT_TRUE(window_records().empty());
    EXPECT_EQ(meta_get(wa, "popup_matin"), "");
    EXPECT_EQ(meta_get(wa, "popup_soir"), "");
}

TEST_F(SummaryWindow, AWindowThatCannotBeBuiltIsLoggedAndLeftClosed) {
    start();
    // Another window already holds a web view labelled "resume".
    ASSERT_TRUE(platform_.create_window(WindowSpec{"autre", "Autre", {100, 100}}));
    ASSERT_TRUE(platform_.create_webview(WebViewSpec{"autre", "resume", "index.html"}));
    window_records();
    ASSERT_TRUE(call("wa_resume_open", json::object(), "shell"));
    auto records = window_records();
    // The half-built resume window is closed again, and the platform's error text is logged under
    // the summary window prefix.
    EXPECT_EQ(records.back(), json({{"platform", "close_window"}, {"window", "resume"}}));
    EXPECT_FALSE(platform_.window_exists("resume"));
    EXPECT_NE(web_log_text().find("[suivi] fenêtre résumé : a webview with label `resume` already exists"),
              std::string::npos)
        << web_log_text();
}

}  // namespace
}  // namespace quilmera
