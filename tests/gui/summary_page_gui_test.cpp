// The summary window's page in the real engine, on a real suivi.db: its
// three modes, the heading, moving between days, the two kinds of summary,
// message links, and how the window is acknowledged or closed.

#include <gtest/gtest.h>

#include <date/date.h>
#include <fmt/format.h>

#include "support/display.hpp"
#include "support/followup_store.hpp"
#include "support/gui_app.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace quilmera {
namespace {

using test::GuiApp;
using test::TempDir;
using test::VirtualDisplay;
using test::utc_day;
using test::wait_for;

// "Lundi 3 juin" for a day of the store.
std::string heading(const std::string& day) {
    static const char* kWeekdays[] = {"Dimanche", "Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi"};
    static const char* kMonths[] = {"janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août",
                                    "septembre", "octobre", "novembre", "décembre"};
    int y = 0;
    unsigned m = 0, d = 0;
    std::sscanf(day.c_str(), "%d-%u-%u", &y, &m, &d);
    date::weekday wd{date::sys_days(date::year{y} / date::month{m} / date::day{d})};
    return fmt::format("{} {} {}", kWeekdays[wd.c_encoding()], d == 1 ? "1er" : std::to_string(d), kMonths[m - 1]);
}

// Messages today and on the three days before, and on 2024-06-01; summaries
// for today (structured, with texts that try to become markup), yesterday
// (plain text), three days back and 2024-06-01; none two days back.
std::string store_rows() {
    std::string summary = dump_json(json{
        {"essentiel", "Point <img src=x onerror=\"window.pwned=1\"> important"},
        {"sujets", json::array({{{"titre", "Devis **Varek**"},
                                 {"urgent", true},
                                 {"points", {"Relire [le devis](msg:q\"1'/><b>x</b>)", "Signer *vite*"}}},
                                {{"titre", "Chantier"}, {"urgent", false}, {"points", {"Livraison `lundi`"}}}})}});
    std::string sql = "INSERT INTO chats(id, nom) VALUES('c1@c.us', 'Varek');";
    int n = 0;
    for (const auto& day : {utc_day(), utc_day(-1), utc_day(-2), utc_day(-3), std::string("2024-06-01")})
        sql += fmt::format("INSERT INTO messages(id, chat_id, ts, moi, type, texte, analyse) "
                           "VALUES('m{}', 'c1@c.us', {}, 0, 'chat', 'x', 1);",
                           ++n, test::at(day, 9));
    sql += fmt::format("INSERT INTO rapports(jour, resume, maj) VALUES ('{}', {}, 1), "
                       "('{}', 'Appel avec Varek. Devis envoyé; Relance prévue.', 1), ('{}', 'Trois jours avant.', 1), "
                       "('2024-06-01', 'Premier du mois.', 1);",
                       utc_day(), test::sql_literal(summary), utc_day(-1), utc_day(-3));
    return sql;
}

// What the page shows: kicker, heading, button, note, ‹ and › disabled, the
// date field's value and maximum.
json page(GuiApp& app) {
    return app.eval("resume", R"(
        const $ = id => document.getElementById(id);
        return [$('rs-kicker').textContent, $('rs-title').textContent, $('rs-ok').textContent, $('rs-note').textContent,
                $('rs-prev').disabled, $('rs-next').disabled, $('rs-date').value, $('rs-date').max])")["ok"];
}

// Clicks a button of the page and waits for the heading to change.
json move(GuiApp& app, const std::string& id) {
    std::string before = app.eval("resume", "return document.getElementById('rs-title').textContent")["ok"];
    app.eval("resume", "document.getElementById('" + id + "').click()");
    wait_for(app, "resume", "document.getElementById('rs-title').textContent !== " + dump_json(json(before)));
    return page(app);
}

// Opens the page at `address` in the summary window and waits for its drawing.
void open_at(GuiApp& app, const std::string& address) {
    auto loads = app.loaded_count("resume");
    app.eval("resume", "location.href = " + dump_json(json(address)));
    ASSERT_TRUE(app.wait_loaded_count("resume", loads + 1));
    ASSERT_EQ(wait_for(app, "resume", "document.getElementById('rs-title').textContent !== ''"), true);
}

bool window_closes(const VirtualDisplay& display, GuiApp& app) {
    return test::eventually([&] { return test::visible_windows(display, app.pid()).size() == 1; });
}

TEST(SummaryPage, ModesDaysAndAcknowledgement) {
    VirtualDisplay display;
    TempDir home;
    test::write_store(home.path(), store_rows());
    GuiApp app(display, {home.path(), test::page_env()});
    ASSERT_TRUE(app.wait_loaded("shell")) << app.stderr_text();
    std::string today = utc_day();
    const std::string libre = "Les résumés sont aussi dans l’onglet Suivi (⌘J).";
    const std::string popup = "Cette fenêtre reste affichée tant que tu n’as pas validé.";

    // Opened from the shell: mode "libre", today.
    app.eval("shell", "__QUILMERA__.core.invoke('wa_resume_open', {day: null})");
    ASSERT_TRUE(app.wait_loaded("resume")) << app.stderr_text();
    ASSERT_EQ(wait_for(app, "resume", "document.getElementById('rs-title').textContent !== ''"), true);
    EXPECT_EQ(page(app), json({"Résumé WhatsApp", heading(today) + " (aujourd’hui)", "Fermer", libre, false, true,
                               today, today}));
    EXPECT_EQ(app.eval("resume", "return document.title")["ok"], "Résumé");
    test::save_screen(display, "Résumés WhatsApp", "resume");

    // A structured summary: lead, subject cards (the urgent one flagged),
    // formatting, and no markup from the texts.
    EXPECT_EQ(app.eval("resume", R"(
        const box = document.getElementById('rs-resume');
        return [box.querySelector('.sum-lead').textContent,
                [...box.querySelectorAll('.sum-card')].map(c => [c.className, c.textContent]),
                [...box.querySelectorAll('strong, em, code')].map(e => e.tagName + ' ' + e.textContent),
                box.querySelectorAll('img, b').length, window.pwned ?? null,
                getComputedStyle(box.querySelector('.sum-subjects')).gridTemplateColumns.split(' ').length])")["ok"],
              json::parse(R"json(["Point <img src=x onerror=\"window.pwned=1\"> important",
                  [["sum-card urgent", "À surveillerDevis VarekRelire le devis ↗Signer vite"],
                   ["sum-card", "ChantierLivraison lundi"]],
                  ["STRONG Varek", "EM vite", "CODE lundi"], 0, null, 2])json"));
    // A message link whose id holds quotes: the whole id reaches the core.
    test::record_calls(app, "resume");
    EXPECT_EQ(app.eval("resume", "document.querySelector('.msg-link').click();"
                                 "return calls.map(c => [c.cmd, c.args])")["ok"],
              json::parse(R"([["wa_open_chat", {"chatId": "", "msgId": "q\"1'/><b>x</b>"}]])"));

    // Back a day: a plain-text summary is one paragraph; then a day without one.
    EXPECT_EQ(move(app, "rs-prev"), json({"Résumé WhatsApp", heading(utc_day(-1)), "Fermer", libre, false, false,
                                          utc_day(-1), today}));
    EXPECT_EQ(app.eval("resume", "return [...document.getElementById('rs-resume').children].map("
                                 "e => [e.tagName, e.className, e.textContent])")["ok"],
              json::parse(R"([["P", "sum-lead", "Appel avec Varek. Devis envoyé; Relance prévue."]])"));
    move(app, "rs-prev");
    EXPECT_EQ(app.eval("resume", "const e = document.querySelector('#rs-resume > p');"
                                 "return [e.className, e.textContent, getComputedStyle(e).textAlign]")["ok"],
              json({"rs-empty", "Pas de résumé pour ce jour.", "center"}));

    // A date chosen in the field; the first of a month; the oldest day.
    app.eval("resume", "const f = document.getElementById('rs-date'); f.value = '2024-06-01';"
                       "f.dispatchEvent(new Event('change'))");
    ASSERT_EQ(wait_for(app, "resume", "document.getElementById('rs-title').textContent === 'Samedi 1er juin'"), true);
    EXPECT_EQ(page(app)[4], true);
    // An emptied field does nothing: whatever the page does starts with a
    // call to the core, there and then.
    EXPECT_EQ(app.eval("resume", "calls.length = 0; const f = document.getElementById('rs-date'); f.value = '';"
                                 "f.dispatchEvent(new Event('change')); return calls")["ok"],
              json::array());
    EXPECT_EQ(page(app)[1], "Samedi 1er juin");

    // Escape closes the window in mode "libre", writing nothing.
    app.eval("resume", "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))");
    EXPECT_TRUE(window_closes(display, app));

    // The morning pop-up for a day three days back: › walks the later days
    // with messages up to today; Escape does nothing; the button sends the
    // mode and key of the address (held here, so the window stays).
    app.eval("shell", "__QUILMERA__.core.invoke('wa_resume_open', {day: null})");
    ASSERT_TRUE(app.wait_loaded_count("resume", 2));
    open_at(app, fmt::format("resume.html?mode=matin&day={}&key={}", utc_day(-3), today));
    EXPECT_EQ(page(app), json({"☀️ Rappel de la veille", heading(utc_day(-3)), "C’est noté ✓", popup, false, false,
                               utc_day(-3), today}));
    EXPECT_EQ(move(app, "rs-next")[1], heading(utc_day(-2)));
    EXPECT_EQ(move(app, "rs-next")[1], heading(utc_day(-1)));
    EXPECT_EQ(move(app, "rs-next"), json({"☀️ Rappel de la veille", heading(today) + " (aujourd’hui)", "C’est noté ✓",
                                          popup, false, true, today, today}));
    // (The page acts on a key there and then: nothing asked at once is
    // nothing asked.)
    EXPECT_EQ(app.eval("resume", R"(
        window.calls = [];
        const core = __QUILMERA__.core, real = core.invoke;
        core.invoke = (cmd, args) => (calls.push([cmd, args]), cmd === 'wa_popup_ok' ? Promise.resolve(null) : real(cmd, args));
        document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));
        return calls)")["ok"],
              json::array());
    EXPECT_EQ(app.eval("resume", "document.getElementById('rs-ok').click(); return calls")["ok"],
              json::parse(fmt::format(R"([["wa_popup_ok", {{"mode": "matin", "key": "{}"}}]])", today)));

    // The evening pop-up: its kicker only on today; after ‹ the button still
    // acknowledges "soir" with the address's key, which the core stores.
    open_at(app, "resume.html?mode=soir&day=" + today + "&key=2000-01-02");
    EXPECT_EQ(page(app)[0], "🌙 Résumé de ta journée");
    EXPECT_EQ(move(app, "rs-prev"), json({"Résumé WhatsApp", heading(utc_day(-1)), "C’est noté ✓", popup, false, false,
                                          utc_day(-1), today}));
    app.eval("resume", "document.getElementById('rs-ok').click()");
    EXPECT_TRUE(window_closes(display, app));
    EXPECT_EQ(test::store_value(home.path(), "SELECT valeur FROM meta WHERE cle='popup_soir'"), "2000-01-02");
}

}  // namespace
}  // namespace quilmera
