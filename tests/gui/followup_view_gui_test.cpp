// The follow-up view of the shell page in the real engine, on a real
// suivi.db filled with known rows: what a day shows, the cards grouped by
// person, the due-date editor, the day bar, refresh timing, the ask chat and
// replies, and texts from the store or the assistant kept as text.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <thread>

#include "assistant/claude_fixture.hpp"
#include "support/display.hpp"
#include "support/followup_store.hpp"
#include "support/gui_app.hpp"
#include "support/host_process.hpp"
#include "support/page_input.hpp"
#include "support/small_disk.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/web_server.hpp"
#include "wa/clock.hpp"

namespace quilmera {
namespace {

using test::GuiApp;
using test::TempDir;
using test::VirtualDisplay;
using test::record_calls;
using test::store_value;
using test::utc_day;
using test::wait_for;

const std::string kVarek = "33600000001@c.us";
const std::string kChantier = "120363000000000001@g.us";

// Today: two conversations (one a group) and a structured summary whose
// texts try to become markup; 2024-06-05 with a plain-text summary and
// 2024-06-03 without one (and 1,200 old messages); nine items.
std::string filled_store() {
    std::string today = utc_day();
    std::string summary = dump_json(json{
        {"essentiel", "Journée <img src=x onerror=\"window.pwned=1\"> chargée"},
        {"sujets", json::array({{{"titre", "Devis **Varek**"},
                                 {"urgent", true},
                                 {"points", {"Relire le devis [voir](msg:q\"1'/><b>x</b>)", "Appeler *demain*"}}},
                                {{"titre", "Chantier"}, {"urgent", false}, {"points", {"Livraison `lundi`"}}}})}});
    std::string conversations = dump_json(json::array({{{"chat_id", kVarek}, {"resume", "Devis <b>relu</b>"}}}));
    return fmt::format(
        "INSERT INTO chats(id, nom, groupe) VALUES('{v}', 'Varek Plomberie', 0), ('{c}', 'Chantier Nord', 1);"
        "INSERT INTO messages(id, chat_id, ts, moi, de, type, texte, analyse) VALUES"
        " ('m1', '{v}', {t9}, 0, 'Varek', 'chat', 'Le devis ?', 1),"
        " ('m2', '{v}', {t10}, 0, 'Varek', 'ptt', '', 1),"
        " ('m3', '{v}', {t1030}, 0, 'Varek', 'audio', '', 1),"
        " ('m4', '{c}', {t915}, 0, 'Léa', 'chat', 'Livraison lundi', 1),"
        " ('m5', '{v}', {d5}, 0, 'Varek', 'chat', 'Bonjour', 1);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200)"
        " INSERT INTO messages(id, chat_id, ts, moi, type, texte, analyse) SELECT 'old' || i, '{v}', {d3} + i, 1,"
        " 'chat', 'ancien', 1 FROM n;"
        "INSERT INTO rapports(jour, resume, conversations, maj) VALUES"
        " ('{today}', {summary}, {conversations}, {t1145}),"
        " ('2024-06-05', 'Résumé du jour: Appel avec Varek. Devis envoyé; Relance prévue.', '[]', 1);"
        "INSERT INTO suivis(type, chat_id, contact, quoi, echeance, priorite, cree, fait, fait_le, notifie, depuis,"
        " message) VALUES"
        " ('a_repondre', '{v}', 'Varek (plombier)', 'Envoyer le devis <script>window.pwned=4</script>',"
        "  '{yesterday}T14:00', 'haute', 1, 0, NULL, 1, '2024-06-03', 'm1'),"
        " ('a_repondre', '{v}', 'Varek, devis', 'Confirmer le prix', NULL, NULL, 1, 0, NULL, 1, NULL, NULL),"
        " ('relance', '{c}', 'Éloïse', 'Relancer l''acompte', '{today}', NULL, 1, 0, NULL, 1, NULL, NULL),"
        " ('relance', NULL, 'ELOISE (compta)', 'Facture', '{tomorrow}', NULL, 1, 0, NULL, 1, NULL, NULL),"
        " ('rappel', NULL, 'Émile', 'Rappeler', NULL, NULL, 1, 0, NULL, 1, NULL, NULL),"
        " ('rappel', NULL, 'Bruno', 'Passer', NULL, NULL, 1, 0, NULL, 1, NULL, NULL),"
        " ('rappel', NULL, 'Zoé', 'RDV', '{later}', NULL, 1, 0, NULL, 1, NULL, NULL),"
        " ('autre', NULL, 'Inconnu', 'Hors cartes', NULL, NULL, 1, 0, NULL, 1, NULL, NULL),"
        " ('attente', NULL, 'Noé', 'Plans reçus', NULL, NULL, 1, 1, {now}, 1, NULL, NULL);",
        fmt::arg("v", kVarek), fmt::arg("c", kChantier), fmt::arg("t9", test::at(today, 9)),
        fmt::arg("t10", test::at(today, 10)), fmt::arg("t1030", test::at(today, 10, 30)),
        fmt::arg("t915", test::at(today, 9, 15)), fmt::arg("t1145", test::at(today, 11, 45)),
        fmt::arg("d5", test::at("2024-06-05", 12)), fmt::arg("d3", test::at("2024-06-03", 8)),
        fmt::arg("today", today), fmt::arg("yesterday", utc_day(-1)), fmt::arg("tomorrow", utc_day(1)),
        fmt::arg("later", utc_day(5)), fmt::arg("now", now_unix()), fmt::arg("summary", test::sql_literal(summary)),
        fmt::arg("conversations", test::sql_literal(conversations)));
}

// The shell page with the follow-up pane shown (as the core shows it), once
// its first drawing is done.
void open_followup(GuiApp& app) {
    ASSERT_TRUE(app.wait_loaded("shell")) << app.stderr_text();
    app.control({{"emit", "active"}, {"payload", "suivi"}});
    ASSERT_NE(wait_for(app, "shell", "!!document.querySelector('#sv-body > *')"), nullptr);
}

// The texts of the elements matching a selector inside the pane.
json texts(GuiApp& app, const std::string& selector) {
    return app.eval("shell", fmt::format("return [...document.querySelectorAll({})].map(e => e.textContent)",
                                         dump_json(json(selector))))["ok"];
}

// Clicks the first element matching `selector` in the shell page.
void click(GuiApp& app, const std::string& selector) {
    app.eval("shell", fmt::format("document.querySelector({}).click()", dump_json(json(selector))));
}

// The application on the filled store, the follow-up pane shown, on a
// machine whose locale is not French.
class FollowUpViewOfAFilledStore : public ::testing::Test {
protected:
    void SetUp() override {
        test::write_store(home.path(), filled_store());
        auto env = test::page_env();
        env["LANG"] = "C.UTF-8";
        app_.emplace(display, test::GuiAppOptions{home.path(), env});
        open_followup(*app_);
    }
    VirtualDisplay display;
    TempDir home;
    std::optional<GuiApp> app_;
};

TEST_F(FollowUpViewOfAFilledStore, DrawsADayOfTheStore) {
    GuiApp& app = *app_;

    // Day bar and status line.
    std::string long_today = app.eval("shell", "return __quilmeraTest.suivi.longDay('" + utc_day() + "')")["ok"];
    EXPECT_EQ(texts(app, "#sv-date"), json({"Aujourd’hui, " + long_today}));
    EXPECT_EQ(app.eval("shell", "return [getComputedStyle(document.getElementById('sv-date')).textTransform,"
                                " document.getElementById('sv-today').hidden, document.getElementById('sv-next').disabled,"
                                " document.querySelector('#sv-progress span').textContent,"
                                " document.querySelector('.sv-bar').className]")["ok"],
              json({"capitalize", true, true, "Connexion à WhatsApp…", "sv-bar undetermined"}));
    EXPECT_EQ(texts(app, "#sv-status"), json({"1\u202f205 messages enregistrés"}));

    // Summary card: the lead, one card per subject, the urgent one flagged.
    EXPECT_EQ(texts(app, ".sv-summary h3 small"), json({"mis à jour à 11:45"}));
    EXPECT_EQ(texts(app, ".sv-summary .sum-lead"), json({"Journée <img src=x onerror=\"window.pwned=1\"> chargée"}));
    EXPECT_EQ(texts(app, ".sv-summary .sum-card .sum-title"), json({"Devis Varek", "Chantier"}));
    EXPECT_EQ(texts(app, ".sv-summary .sum-card.urgent .sum-flag"), json({"À surveiller"}));
    EXPECT_EQ(texts(app, ".sv-summary .sum-card strong, .sv-summary .sum-card em, .sv-summary .sum-card code"),
              json({"Varek", "demain", "lundi"}));

    // Items: eight open (one of a type without a card), one closed.
    EXPECT_EQ(texts(app, ".sv-items > .sv-section-head > *"),
              json({"Suivis ouverts", "8", "Afficher les 1 terminé(s) récemment"}));
    auto cards = app.eval("shell", R"(
        return [...document.querySelectorAll('.sv-type')].map(card => ({
            title: card.querySelector('.sv-card-head').textContent,
            empty: card.querySelector(':scope > p.sv-muted')?.textContent ?? null,
            groups: [...card.querySelectorAll('.sv-group')].map(g => ({
                head: g.querySelector('.sv-group-head').textContent,
                items: [...g.querySelectorAll('.sv-item')].map(i => [
                    i.querySelector('.sv-contact').textContent, i.querySelector('.sv-contact.compact') !== null,
                    i.querySelector('.sv-due').className.trim(), i.querySelector('.sv-due-label').textContent])
            }))
        })))")["ok"];
    std::string soon =
        app.eval("shell", "return __quilmeraTest.suivi.dueLabel('" + utc_day(5) + "', '" + utc_day() + "')")["ok"];
    EXPECT_EQ(cards, json::parse(fmt::format(R"json([
        {{"title": "À répondre2", "empty": null, "groups": [{{"head": "Varek2", "items": [
            ["Varek (plombier)", false, "sv-due late", "En retard · Hier 14h00"],
            ["Varek, devis", false, "sv-due", "Ajouter une date"]]}}]}},
        {{"title": "À relancer2", "empty": null, "groups": [{{"head": "Éloïse2", "items": [
            ["", true, "sv-due today", "Aujourd’hui"],
            ["ELOISE (compta)", false, "sv-due soon", "Demain"]]}}]}},
        {{"title": "En attente de", "empty": "Rien en attente.", "groups": []}},
        {{"title": "Rappels & engagements3", "empty": null, "groups": [
            {{"head": "Zoé", "items": [["", true, "sv-due", "{0}"]]}},
            {{"head": "Bruno", "items": [["", true, "sv-due", "Ajouter une date"]]}},
            {{"head": "Émile", "items": [["", true, "sv-due", "Ajouter une date"]]}}]}}])json",
                                                 soon)));
    EXPECT_EQ(app.eval("shell", "const c = getComputedStyle(document.querySelector('.sv-due.late')).color;"
                                "const n = getComputedStyle(document.querySelector('.sv-due:not(.late)')).color;"
                                "return c !== n && c === 'rgb(242, 109, 109)'")["ok"],
              true);
    // The high-priority item: red dot, its source message, the day it started.
    EXPECT_EQ(app.eval("shell", R"(
        const row = document.querySelector('.sv-item.high');
        return [row.querySelector('.sv-item-top').firstElementChild.className,
                row.querySelector('.msg-link').dataset.msg, row.querySelector('.sv-quoi').textContent,
                row.querySelector('.sv-item-foot').textContent])")["ok"],
              json({"sv-dot", "m1", "Envoyer le devis <script>window.pwned=4</script>", "depuis le 3 juinRédiger un message"}));

    // Conversations of the day.
    EXPECT_EQ(texts(app, ".sv-convs .sv-section-head"), json({"Conversations du jour2"}));
    EXPECT_EQ(texts(app, ".sv-conv"), json({"Varek Plomberie3 msg · 2 vocaux · 10:30Devis <b>relu</b>",
                                            "Chantier Nordgroupe1 msg · 09:15Résumé à venir…"}));

    // Nothing from the store became markup or ran.
    EXPECT_EQ(app.eval("shell", "return [window.pwned ?? null, document.querySelectorAll("
                                "'#sv-body img, #sv-body script, #sv-body b').length]")["ok"],
              json({nullptr, 0}));

    test::save_screen(display, "Quilmera", "suivi");

    // Closed items on demand.
    app.eval("shell", "document.querySelector('.sv-items .sv-section-head .chip').click()");
    EXPECT_EQ(texts(app, ".sv-items .sv-section-head .chip"), json({"Masquer les 1 terminé(s) récemment"}));
    EXPECT_EQ(texts(app, ".sv-type.attente .sv-item.done .sv-contact"), json({""}));
    EXPECT_EQ(texts(app, ".sv-type.attente .sv-group-head"), json({"Noé"}));

    // Message links, the quoted id whole: opened through the core.
    record_calls(app, "shell");
    EXPECT_EQ(app.eval("shell", R"(
        const link = document.querySelector('.sv-summary .msg-link');
        link.click();
        return [link.parentNode.textContent, link.title, calls.map(c => [c.cmd, c.args])])")["ok"],
              json::parse(R"(["Relire le devis voir ↗", "Ouvrir ce message dans WhatsApp",
                              [["wa_open_chat", {"chatId": "", "msgId": "q\"1'/><b>x</b>"}]]])"));
    // An overall progress reported by the store redraws the line at once.
    app.control({{"emit", "wa-progress"},
                 {"payload", {{"etape", "lecture"}, {"fait", 5}, {"total", 20}, {"analyse_fait", 0}, {"analyse_total", 0}}}});
    EXPECT_EQ(wait_for(app, "shell",
                       "document.querySelector('#sv-progress span').textContent.startsWith('Lecture') && [document.querySelector("
                       "'#sv-progress span').textContent, document.querySelector('.sv-bar').className,"
                       " document.querySelector('.sv-bar > div').style.width]"),
              json({"Lecture des conversations : 5 / 20", "sv-bar", "25%"}));
}

TEST_F(FollowUpViewOfAFilledStore, DayBarWalksTheStoredDays) {
    GuiApp& app = *app_;

    // The bar once the label reads `label`: [prev disabled, next disabled, today hidden].
    auto bar_at = [&](const std::string& label) {
        return wait_for(app, "shell", fmt::format(
            "document.getElementById('sv-date').textContent === {} && ['sv-prev', 'sv-next', 'sv-today'].map("
            "(id, i) => i < 2 ? document.getElementById(id).disabled : document.getElementById(id).hidden)",
            dump_json(json(label))));
    };
    click(app, "#sv-prev");
    EXPECT_EQ(bar_at("mercredi 5 juin"), json({false, false, false}));
    // An older plain-text summary as sentences.
    EXPECT_EQ(texts(app, ".sv-summary li"), json({"Appel avec Varek", "Devis envoyé", "Relance prévue"}));
    EXPECT_EQ(texts(app, ".sv-convs .sv-section-head"), json({"Conversations de la journée1"}));
    click(app, "#sv-prev");
    EXPECT_EQ(bar_at("lundi 3 juin"), json({true, false, false}));
    EXPECT_EQ(texts(app, ".sv-summary > p"), json({"Pas encore de résumé pour cette journée."}));
    click(app, "#sv-next");
    EXPECT_EQ(bar_at("mercredi 5 juin"), json({false, false, false}));
    std::string today_label =
        "Aujourd’hui, " +
        app.eval("shell", "return __quilmeraTest.suivi.longDay('" + utc_day() + "')")["ok"].get<std::string>();
    click(app, "#sv-next");
    EXPECT_EQ(bar_at(today_label), json({false, true, true}));
    click(app, "#sv-prev");
    ASSERT_EQ(bar_at("mercredi 5 juin"), json({false, false, false}));
    click(app, "#sv-today");
    EXPECT_EQ(bar_at(today_label), json({false, true, true}));
}

TEST_F(FollowUpViewOfAFilledStore, RefreshWaitsForQuietAndForTheEditors) {
    GuiApp& app = *app_;
    // The page's clock held, so that only the test's moves run its timers,
    // however long the steps between take; the minute's refresh run now: the
    // next is most of a minute away, beyond what this test moves the clock.
    app.hold_clock("shell");
    app.advance_clock("shell", 60000);
    record_calls(app, "shell");
    app.eval("shell", "window.updates = []; await __QUILMERA__.event.listen('wa-updated', () => updates.push(Date.now()))");
    auto dashboards = [&] {
        return app.eval("shell", "return calls.filter(c => c.cmd === 'wa_dashboard').length")["ok"].get<int>();
    };
    auto update = [&](int count) {
        app.send({{"emit", "wa-updated"}});
        ASSERT_EQ(wait_for(app, "shell", fmt::format("updates.length === {}", count)), true);
    };

    // Ten change notices within a second: one reading, 1.2 s after the last.
    for (int i = 1; i <= 10; ++i) {
        update(i);
        if (i < 10) app.advance_clock("shell", 100);
        EXPECT_EQ(dashboards(), 0) << i;
    }
    app.advance_clock("shell", 1200);
    auto after = app.eval("shell", "return calls.map(c => c.now - updates[updates.length - 1])")["ok"];
    ASSERT_EQ(after.size(), 1u) << after;
    EXPECT_GE(after[0].get<int>(), 1190);  // the page's listener ran a moment before the test's
    EXPECT_LE(after[0].get<int>(), 2000);

    // Typing in a reply composer holds every refresh until the focus leaves.
    click(app, ".sv-type.a_repondre .sv-item .sv-link");
    EXPECT_EQ(wait_for(app, "shell", "document.querySelector('.sv-comp-note')?.textContent.startsWith("
                                     "'Rédaction impossible : ')"),
              true);
    app.eval("shell", R"(
        const area = document.querySelector('.sv-composer textarea');
        area.focus();
        area.value = 'Bonjour Varek';
        area.dispatchEvent(new Event('input'));
        calls.length = 0;
        updates.length = 0;)");
    update(1);
    for (int i = 0; i < 3; ++i) app.advance_clock("shell", 1200);
    EXPECT_EQ(dashboards(), 0);
    app.eval("shell", "document.getElementById('sv-q').focus()");
    app.advance_clock("shell", 1200);
    EXPECT_EQ(dashboards(), 1);
    // The composer is drawn again with what was typed.
    EXPECT_EQ(wait_for(app, "shell", "document.querySelector('.sv-item .sv-composer textarea')?.value"),
              "Bonjour Varek");
    EXPECT_EQ(texts(app, ".sv-composer .sv-send-reply"), json({"Envoyer sur WhatsApp"}));
    click(app, ".sv-composer .chip:not(.sv-rewrite)");
    EXPECT_EQ(app.eval("shell", "return document.querySelectorAll('.sv-composer').length")["ok"], 0);

    // So does an open due-date editor, wherever the focus is; Escape closes it
    // and refreshes.
    click(app, ".sv-type.rappel .sv-due");
    app.eval("shell", "calls.length = 0; updates.length = 0; document.getElementById('sv-q').focus()");
    update(1);
    app.advance_clock("shell", 1800);
    EXPECT_EQ(dashboards(), 0);
    app.eval("shell", "document.querySelector('.sv-due-editor input').dispatchEvent("
                      "new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))");
    EXPECT_EQ(dashboards(), 1);
    EXPECT_EQ(app.eval("shell", "return document.querySelectorAll('.sv-due-editor').length")["ok"], 0);

    // "Analyser maintenant": disabled at once, the analysis asked for, the
    // day read again 800 ms later (enabled again: nothing was left to analyse).
    app.advance_clock("shell", 1200);  // the refresh that the editor held, done with
    auto asked = app.eval("shell", R"(
        calls.length = 0;
        const button = document.getElementById('sv-analyze');
        window.clickedAt = Date.now();
        button.click();
        return [button.disabled, calls.map(c => c.cmd)];)")["ok"];
    EXPECT_EQ(asked, json({true, {"wa_analyze"}}));
    app.advance_clock("shell", 400);
    EXPECT_EQ(dashboards(), 0);
    app.advance_clock("shell", 400);
    EXPECT_EQ(app.eval("shell", "return calls.map(c => c.cmd)")["ok"], json({"wa_analyze", "wa_dashboard"}));
    EXPECT_GE(app.eval("shell", "return calls[1].now - clickedAt")["ok"].get<int>(), 800);
    EXPECT_EQ(wait_for(app, "shell", "!document.getElementById('sv-analyze').disabled"), true);
}

TEST_F(FollowUpViewOfAFilledStore, DueDatesAndClosingItems) {
    GuiApp& app = *app_;
    record_calls(app, "shell");
    const std::string chip = ".sv-item[data-id='2'] .sv-due";
    auto chip_after = [&](const std::string& label) {
        return wait_for(app, "shell", fmt::format("document.querySelector({0})?.textContent === {1} && "
                                                  "document.querySelector({0}).className.trim()",
                                                  dump_json(json(chip)), dump_json(json(label))));
    };
    auto item_due = [&] { return test::store_value(home.path(), "SELECT coalesce(echeance, 'NULL') || ' ' || "
                                                                "date_manuelle FROM suivis WHERE id=2"); };
    auto editor = [&] {
        return app.eval("shell", R"(
            const e = document.querySelector('.sv-due-editor');
            return e && {quick: [...e.querySelectorAll('.sv-quick button')].map(b => [b.textContent, b.className]),
                         date: e.querySelector('input[type=date]').value, time: e.querySelector('input[type=time]').value,
                         remove: e.querySelector('.sv-link')?.textContent ?? null})")["ok"];
    };
    auto day_month = [&](int offset) {
        return app.eval("shell", "const [y, m, d] = '" + utc_day(offset) + "'.split('-').map(Number);"
                                 "return d + ' ' + ['janv.', 'févr.', 'mars', 'avr.', 'mai', 'juin', 'juil.', 'août',"
                                 " 'sept.', 'oct.', 'nov.', 'déc.'][m - 1]")["ok"].get<std::string>();
    };

    // No date yet: today in the field, nothing marked, nothing to remove.
    click(app, chip);
    auto opened = editor();
    ASSERT_TRUE(opened.is_object());
    EXPECT_EQ(opened["date"], utc_day());
    EXPECT_EQ(opened["time"], "");
    EXPECT_EQ(opened["remove"], nullptr);
    EXPECT_EQ(opened["quick"][0], json({"Aujourd’hui" + day_month(0), ""}));
    EXPECT_EQ(opened["quick"][1], json({"Demain" + day_month(1), ""}));
    EXPECT_EQ(opened["quick"][4], json({"Dans 1 semaine" + day_month(7), ""}));

    // A quick choice with the time field filled.
    app.eval("shell", "document.querySelector('.sv-due-editor input[type=time]').value = '09:30';"
                      "document.querySelectorAll('.sv-quick button')[1].click()");
    EXPECT_EQ(chip_after("Demain 09h30"), "sv-due soon");
    EXPECT_EQ(item_due(), utc_day(1) + "T09:30 1");

    // Reopened: the day marked, the time kept; the same value again is not sent.
    click(app, chip);
    opened = editor();
    ASSERT_TRUE(opened.is_object());
    EXPECT_EQ(opened["quick"][1][1], "on");
    EXPECT_EQ(opened["time"], "09:30");
    EXPECT_EQ(opened["remove"], "Retirer la date");
    app.eval("shell", "calls.length = 0; document.querySelectorAll('.sv-quick button')[1].click()");
    EXPECT_EQ(wait_for(app, "shell", "!document.querySelector('.sv-due-editor') && calls.map(c => c.cmd)"),
              json({"wa_dashboard"}));

    // The date field with Enter.
    click(app, chip);
    app.eval("shell", R"(
        const field = document.querySelector('.sv-due-editor input[type=date]');
        field.value = '2030-01-02';
        document.querySelector('.sv-due-editor input[type=time]').value = '';
        field.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true})))");
    EXPECT_EQ(chip_after("mer. 2 janv."), "sv-due");
    EXPECT_EQ(item_due(), "2030-01-02 1");

    // A press outside closes without saving; "Retirer la date" empties it.
    click(app, chip);
    app.eval("shell", "calls.length = 0");
    ASSERT_TRUE(test::PageInput(display, app).click("#sv-status"));
    EXPECT_EQ(wait_for(app, "shell", "!document.querySelector('.sv-due-editor') && calls.length && calls.map(c => c.cmd)"),
              json({"wa_dashboard"}));
    click(app, chip);
    click(app, ".sv-due-editor .sv-link");
    EXPECT_EQ(chip_after("Ajouter une date"), "sv-due");
    EXPECT_EQ(item_due(), "NULL 1");

    // Ticking an item closes it at once, in the store, then in the drawing.
    app.eval("shell", "const box = document.querySelector(\".sv-item[data-id='2'] input[type=checkbox]\");"
                      "box.click(); window.doneAtOnce = box.closest('.sv-item').classList.contains('done')");
    EXPECT_EQ(app.eval("shell", "return doneAtOnce")["ok"], true);
    EXPECT_EQ(wait_for(app, "shell", "!document.querySelector(\".sv-item[data-id='2']\") && "
                                     "document.querySelector('.sv-items .sv-section-head .chip').textContent"),
              "Afficher les 2 terminé(s) récemment");
    EXPECT_EQ(test::store_value(home.path(), "SELECT '' || fait FROM suivis WHERE id=2"), "1");
}

// The due-date editor under a real mouse and keyboard: inside the view from
// the right-hand cards, dates typed day first, a click made while it is
// open doing what it says although the closing refreshes the rows under the
// pointer, and a redrawing by the keyboard ending its hold on refreshing.
TEST_F(FollowUpViewOfAFilledStore, DueDateEditorUnderTheMouseAndKeys) {
    GuiApp& app = *app_;
    // A redrawing of the rows while the button is down loses the click: the
    // page's clock is held, so that no postponed refresh comes due during a
    // step however slow the machine, and the reading that showing the pane
    // started is superseded by one drawn before the first click.
    app.hold_clock("shell");
    ASSERT_EQ(test::answer_value(app.eval("shell", "await __quilmeraTest.suivi.refresh()")), nullptr);
    test::PageInput input(display, app);
    const std::string later = ".sv-item[data-id='4'] .sv-due";  // "ELOISE (compta)", top right card
    auto item = [&](int id, const std::string& column) {
        return test::store_value(home.path(), fmt::format("SELECT '' || coalesce({}, 'NULL') FROM suivis WHERE id={}", column, id));
    };
    auto editor_open = [&] { return wait_for(app, "shell", "!!document.querySelector('.sv-due-editor')"); };

    // Opened from the right-hand column, the editor stays inside the view,
    // every control of it.
    ASSERT_TRUE(input.click(later));
    ASSERT_EQ(editor_open(), true);
    EXPECT_EQ(app.eval("shell", R"(
        const view = document.getElementById('sv-body').getBoundingClientRect();
        const right = view.left + document.getElementById('sv-body').clientWidth;
        return [...document.querySelectorAll('.sv-due-editor, .sv-due-editor button, .sv-due-editor input')]
            .filter(e => { const r = e.getBoundingClientRect(); return r.left < view.left || r.right > right; })
            .map(e => e.textContent || e.type))")["ok"],
              json::array());
    input.rest_pointer();
    test::save_screen(display, "Quilmera", "due-editor-right-card");
    ASSERT_TRUE(input.click(".sv-due-editor .sv-quick button:last-child"));  // "Dans 1 semaine"
    json in_a_week =
        app.eval("shell", "return __quilmeraTest.suivi.dueLabel('" + utc_day(7) + "', '" + utc_day() + "')")["ok"];
    EXPECT_EQ(wait_for(app, "shell", fmt::format("!document.querySelector('.sv-due-editor') && "
                                                 "document.querySelector({})?.textContent === {}",
                                                 dump_json(json(later)), dump_json(in_a_week))),
              true);
    EXPECT_EQ(item(4, "echeance"), utc_day(7));

    // The date field reads day, month, year: typed so, then Enter.
    ASSERT_TRUE(input.click(later));
    ASSERT_EQ(wait_for(app, "shell", "document.activeElement?.type === 'date'"), true);
    input.type("03/04/2030");
    // Each digit typed makes a whole date ("0203-04-03" before the last
    // one): the value is read once the last key has come through.
    const std::string typed = "document.querySelector('.sv-due-editor input[type=date]')?.value";
    EXPECT_EQ(wait_for(app, "shell", typed + " === '2030-04-03'"), true) << app.eval("shell", "return " + typed);
    input.keys({"Return"});
    EXPECT_EQ(wait_for(app, "shell", fmt::format("!document.querySelector('.sv-due-editor') && "
                                                 "document.querySelector({})?.textContent === 'mer. 3 avr.'",
                                                 dump_json(json(later)))),
              true);
    EXPECT_EQ(item(4, "echeance"), "2030-04-03");

    // A press on another chip while the editor is open, released 150 ms
    // later: the editor closes, and the other item's opens.
    ASSERT_TRUE(input.click(later));
    ASSERT_EQ(editor_open(), true);
    ASSERT_TRUE(input.press_and_release(".sv-item[data-id='3'] .sv-due", std::chrono::milliseconds(150)));
    EXPECT_EQ(wait_for(app, "shell", "document.querySelectorAll('.sv-due-editor').length === 1 && "
                                     "document.querySelector('.sv-due-editor .sv-quick button.on')?.firstChild.textContent"),
              "Aujourd’hui");  // item 3 is due today
    // And on a check box: the item is closed.
    ASSERT_TRUE(input.press_and_release(".sv-item[data-id='6'] input[type=checkbox]", std::chrono::milliseconds(150)));
    EXPECT_EQ(wait_for(app, "shell", "!document.querySelector('.sv-due-editor') && "
                                     "!document.querySelector(\".sv-item[data-id='6']\")"),
              true);
    EXPECT_EQ(item(6, "fait"), "1");

    // The closed items shown from the keyboard while the editor is open:
    // the redrawing takes the editor away, and the view refreshes again.
    record_calls(app, "shell");
    ASSERT_TRUE(input.click(later));
    ASSERT_EQ(editor_open(), true);
    const std::string toggle = "document.activeElement?.matches('.sv-items > .sv-section-head .chip')";
    // Each key waits for the focus to have moved, so that none goes past.
    for (int i = 0; i < 80 && wait_for(app, "shell", toggle, 0) != true; ++i) {
        app.eval("shell", "window.focusBefore = document.activeElement");
        input.keys({"shift+Tab"});
        ASSERT_EQ(wait_for(app, "shell", "document.activeElement !== focusBefore"), true);
    }
    ASSERT_EQ(wait_for(app, "shell", toggle, 0), true);
    input.keys({"space"});
    EXPECT_EQ(wait_for(app, "shell", "!document.querySelector('.sv-due-editor') && "
                                     "document.querySelector('.sv-items > .sv-section-head .chip').textContent"),
              "Masquer les 2 terminé(s) récemment");
    app.advance_clock("shell", 1200);  // a refresh the editor held, done with
    app.eval("shell", "calls.length = 0; window.updated = false; "
                      "await __QUILMERA__.event.listen('wa-updated', () => { updated = true; })");
    app.control({{"emit", "wa-updated"}});
    ASSERT_EQ(wait_for(app, "shell", "updated"), true);
    app.advance_clock("shell", 1200);
    EXPECT_EQ(app.eval("shell", "return calls.map(c => c.cmd)")["ok"], json({"wa_dashboard"}));
}

// A busy day, taller than many screens: every row is there once scrolled
// to, the scroll height does not move as rows appear, and a refresh keeps
// the scroll position on the same row.
TEST(FollowUpView, BusyDayKeepsEveryRowAndTheScrollPosition) {
    VirtualDisplay display;
    TempDir home;
    test::write_store(home.path(), fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 80)"
        " INSERT INTO chats(id, nom, groupe) SELECT 'c' || i || '@c.us', 'Contact ' || i, i % 5 = 0 FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 80)"
        " INSERT INTO messages(id, chat_id, ts, moi, type, texte, analyse)"
        " SELECT 'm' || i, 'c' || i || '@c.us', {} + i * 60, 0, 'chat', 'Bonjour', 1 FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)"
        " INSERT INTO suivis(type, chat_id, contact, quoi, cree, notifie)"
        " SELECT CASE i % 4 WHEN 0 THEN 'a_repondre' WHEN 1 THEN 'relance' WHEN 2 THEN 'attente' ELSE 'rappel' END,"
        " 'c' || i || '@c.us', 'Personne ' || (i % 9), 'Tâche ' || i, 1, 1 FROM n;",
        test::at(utc_day(), 8)));
    GuiApp app(display, {home.path(), test::page_env()});
    open_followup(app);
    ASSERT_EQ(wait_for(app, "shell", "document.querySelector('.sv-convs .sv-count')?.textContent"), "80");

    // Scrolled to its end at once, then back up and down a screen at a time.
    auto scrolled = app.eval("shell", R"(
        const body = document.getElementById('sv-body'), height = body.scrollHeight;
        const frame = () => new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
        body.scrollTop = body.scrollHeight;
        await frame();
        const last = [...document.querySelectorAll('.sv-conv')].pop().getBoundingClientRect();
        const view = body.getBoundingClientRect();
        const atEnd = last.bottom <= view.bottom + 1 && last.top >= view.top;
        for (body.scrollTop = 0; body.scrollTop + body.clientHeight < body.scrollHeight - 1;) {
            body.scrollTop += body.clientHeight;
            await frame();
        }
        return [atEnd, Math.abs(body.scrollHeight - height) < 100, document.querySelectorAll('.sv-conv').length,
                document.querySelectorAll('.sv-item').length, new Set([...document.querySelectorAll('.sv-conv strong')]
                .map(e => e.textContent)).size];)");
    EXPECT_EQ(scrolled["ok"], json({true, true, 80, 60, 80})) << scrolled;

    // Halfway down, a refresh draws the same row at the top of the view.
    auto kept = app.eval("shell", R"(
        const body = document.getElementById('sv-body');
        body.scrollTop = body.scrollHeight / 2;
        await new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
        const view = body.getBoundingClientRect();
        const rowAt = () => document.elementFromPoint(view.left + 40, view.top + 20).closest('.sv-conv, .sv-item')
            ?.textContent;
        const before = [body.scrollTop, rowAt()];
        await __quilmeraTest.suivi.refresh();
        return [before, [body.scrollTop, rowAt()]];)");
    ASSERT_TRUE(kept["ok"].is_array()) << kept;
    EXPECT_NE(kept["ok"][0][1], nullptr);
    EXPECT_EQ(kept["ok"][1], kept["ok"][0]);
}

TEST(FollowUpView, AskChatAnswersWithProposalsAndErrors) {
    VirtualDisplay display;
    TempDir home;
    test::write_store(home.path(), fmt::format("INSERT INTO chats(id, nom) VALUES('{0}', 'Varek');"
                                               "INSERT INTO messages(id, chat_id, ts, moi, type, texte, analyse)"
                                               " VALUES('m1', '{0}', {1}, 0, 'chat', 'Le devis ?', 1);",
                                               kVarek, test::at(utc_day(), 9)));
    test::ClaudeFixture claude(home.path());
    std::string answer =
        "## Relances\n"
        "- **Varek** attend le devis [le message](msg:m1)\n"
        "- Léa *aussi*\n"
        "\n"
        "1. Appeler Léa\n"
        "Texte <img src=x onerror=\"window.pwned=5\">\n"
        "```envoi\n"
        "{\"chat_id\": \"" + kVarek + "\", \"contact\": \"Varek\", \"texte\": \"Bonjour Varek, le devis arrive demain.\"}\n"
        "```\n"
        "```envoi\n"
        "{\"chat_id\": \"" + kChantier + "\", \"contact\": \"Chantier\"}\n"
        "```\n";
    claude.script({{"steps", json::array({{{"reply", answer}, {"tool_uses", {1}}},
                                          {{"error", "Limite d’usage atteinte <b>"}}})}});
    GuiApp app(display, {home.path(), test::page_env()});
    open_followup(app);
    record_calls(app, "shell");

    app.eval("shell", "document.getElementById('sv-q').value = '  <b>Qui</b> relancer ?\\nvite  ';"
                      "document.getElementById('sv-send').click()");
    EXPECT_EQ(app.eval("shell", "return [document.querySelector('.sv-intro'), document.getElementById('sv-q').value,"
                                " document.getElementById('sv-send').disabled,"
                                " [...document.querySelectorAll('.sv-bubble')].map(b => [b.className, b.textContent])]")
                  ["ok"],
              json({nullptr, "", true,
                    json::array({json::array({"sv-bubble user", "<b>Qui</b> relancer ?\nvite"}),
                                 json::array({"sv-bubble pending", "Haiku réfléchit…"})})}));
    ASSERT_EQ(wait_for(app, "shell", "!!document.querySelector('.sv-bubble.answer')", 20000), true)
        << app.stderr_text();
    EXPECT_EQ(app.eval("shell", R"(
        const bubble = document.querySelector('.sv-bubble.answer');
        return [[...bubble.children].map(e => e.tagName + (e.className ? '.' + e.className : '') + ' ' +
                    (e.classList.contains('sv-composer') ? '' : e.textContent)),
                bubble.querySelector('li strong').textContent, bubble.querySelector('li em').textContent,
                bubble.querySelector('.msg-link').dataset.msg,
                bubble.querySelectorAll('img').length, window.pwned ?? null,
                document.getElementById('sv-send').disabled, document.activeElement.id])")["ok"],
              json({{"P.md-h Relances", "UL Varek attend le devis le message ↗Léa aussi", "OL Appeler Léa",
                     "P Texte <img src=x onerror=\"window.pwned=5\">", "DIV.sv-composer "},
                    "Varek", "aussi", "m1", 0, nullptr, false, "sv-q"}));
    // The one complete proposal became a composer ready to send.
    EXPECT_EQ(app.eval("shell", R"(
        const c = document.querySelector('.sv-bubble.answer .sv-composer');
        return [c.querySelector('.sv-comp-head').textContent, c.querySelector('textarea').value,
                c.querySelector('.sv-send-reply').textContent, c.querySelector('.sv-send-reply').disabled])")["ok"],
              json({"Message à Varek · rien ne part sans ton clic", "Bonjour Varek, le devis arrive demain.",
                    "Envoyer sur WhatsApp", false}));

    // A failed answer: a red bubble with its text, as text.
    app.eval("shell", "document.getElementById('sv-q').value = 'Et ensuite ?';"
                      "document.getElementById('sv-q').dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'}))");
    EXPECT_EQ(wait_for(app, "shell", "document.querySelector('.sv-bubble.sv-error')?.textContent", 20000),
              "Limite d’usage atteinte <b>");
    EXPECT_EQ(app.eval("shell", "return getComputedStyle(document.querySelector('.sv-bubble.sv-error')).color")["ok"],
              "rgb(242, 109, 109)");

    // "Nouvelle" starts over.
    click(app, "#sv-new");
    EXPECT_EQ(app.eval("shell", "return [document.querySelectorAll('.sv-bubble').length,"
                                " document.querySelectorAll('.sv-intro .chip').length,"
                                " calls.filter(c => c.cmd !== 'wa_dashboard').map(c => [c.cmd, c.args])]")["ok"],
              json::parse(R"([0, 5, [["wa_ask", {"question": "<b>Qui</b> relancer ?\nvite"}],
                                     ["wa_ask", {"question": "Et ensuite ?"}], ["wa_ask_reset", null]]])"));
}

// The page's own rules on a table of cases, in a zone with clock changes;
// and the view of an empty store.
TEST(FollowUpView, EmptyStoreAndThePageRules) {
    VirtualDisplay display;
    TempDir home;
    test::write_store(home.path(), "");
    GuiApp app(display, {home.path(), {{"TZ", "Europe/Paris"}}});
    open_followup(app);

    EXPECT_EQ(app.eval("shell", R"(
        const body = document.getElementById('sv-body');
        return [body.querySelector('h2').textContent, [...body.querySelectorAll('p')].map(p => p.textContent),
                body.querySelector('p strong').textContent, document.getElementById('sv-status').textContent])")["ok"],
              json::parse(R"(["Connexion à WhatsApp…",
                  ["Dès que l’onglet WhatsApp est connecté, Quilmera enregistre tes conversations (tout l’historique disponible au premier lancement, puis tout au fil de l’eau), transcrit les vocaux sur ce Mac et prépare le suivi ici.",
                   "Tout reste en local, dans la base de Quilmera, sur ce Mac."],
                  "WhatsApp", "0 messages enregistrés"])"));

    auto rules = app.eval("shell", R"(
        const S = __quilmeraTest.suivi;
        const due = [['2024-06-03T14:00', '2024-06-04'], ['2024-06-04', '2024-06-04'], ['2024-06-05T09:30', '2024-06-04'],
                     ['2024-06-06', '2024-06-04'], ['2024-06-07', '2024-06-04'], ['2024-05-30', '2024-06-04'],
                     ['2025-01-01', '2024-06-04'], ['2024-03-31', '2024-03-30'], ['2024-10-28', '2024-10-26']];
        const people = ['Varek (plombier)', 'Varek, devis', 'Éloïse / compta', '', '(inconnu)', '  ÉMILE  '];
        const now = 1000000;
        const answer = S.parseAnswer('Voici.\n```envoi\n{"chat_id": "c1", "contact": "Léa", "texte": "Salut"}\n```\n' +
            '```envoi\n{"chat_id": "c2"}\n```\n```envoi\npas du JSON\n```\nFin.');
        const md = document.createElement('div');
        md.append(S.markdown('- a\n* b  \n• c\n\n1) d\n2. e\n### Titre\ntexte **gras**\n-pas une liste'));
        return {
            due: due.map(([e, t]) => S.dueLabel(e, t) + ' | ' + S.dueClass(e, t)),
            people: people.map(c => S.personKey(c) + ' | ' + S.personName(c)),
            ages: [0, now - 30, now - 89, now - 150, now - 7200, now - 3 * 86400].map(t => S.ageText(t, now)),
            sentences: ['Résumé du jour: Appel avec Varek. Devis envoyé; Relance prévue.',
                        'Appel à 14h. Rappel 2 fois; ok.', 'Note : Total 3.5 k€. 2 devis.',
                        'Trop long pour être une étiquette de quarante caractères: reste.'].map(S.summarySentences),
            quick: ['2024-06-03', '2024-06-02', '2024-06-29'].map(d => S.quickDates(d).map(q => q.join(' '))),
            answer: [answer.text, answer.proposals],
            markdown: [...md.children].map(e => e.tagName + (e.className ? '.' + e.className : '') + ' ' +
                (e.children.length && e.tagName !== 'P' ? [...e.children].map(c => c.textContent).join('/') : e.textContent)),
            numbers: [S.frenchNumber(1234567), S.longDay('2024-06-03')],
        };)")["ok"];
    EXPECT_EQ(rules, json::parse(R"json({
        "due": ["En retard · Hier 14h00 | late", "Aujourd’hui | today", "Demain 09h30 | soon", "jeu. 6 juin | soon",
                "ven. 7 juin | ", "En retard · jeu. 30 mai | late", "mer. 1 janv. | ", "Demain | soon",
                "lun. 28 oct. | soon"],
        "people": ["varek | Varek", "varek | Varek", "eloise | Éloïse", "sans nom | Sans nom", "sans nom | Sans nom",
                   "emile | ÉMILE"],
        "ages": ["jamais", "à l’instant", "il y a 1 min", "il y a 3 min", "il y a 2 h", "il y a 3 j"],
        "sentences": [["Appel avec Varek", "Devis envoyé", "Relance prévue"], ["Appel à 14h", "Rappel 2 fois; ok"],
                      ["Total 3.5 k€", "2 devis"], ["Trop long pour être une étiquette de quarante caractères: reste"]],
        "quick": [["Aujourd’hui 2024-06-03", "Demain 2024-06-04", "Après-demain 2024-06-05", "Lundi 2024-06-10",
                   "Dans 1 semaine 2024-06-10"],
                  ["Aujourd’hui 2024-06-02", "Demain 2024-06-03", "Après-demain 2024-06-04", "Lundi 2024-06-03",
                   "Dans 1 semaine 2024-06-09"],
                  ["Aujourd’hui 2024-06-29", "Demain 2024-06-30", "Après-demain 2024-07-01", "Lundi 2024-07-01",
                   "Dans 1 semaine 2024-07-06"]],
        "answer": ["Voici.\n\n\n\nFin.", [{"chatId": "c1", "contact": "Léa", "text": "Salut"}]],
        "markdown": ["UL a/b/c", "OL d/e", "P.md-h Titre", "P texte gras", "P -pas une liste"],
        "numbers": ["1\u202f234\u202f567", "lundi 3 juin"]})json"));

    // An error in a handler of the core's events reaches the web log, as the
    // shell page's do (the bridge would otherwise keep it to itself).
    app.eval("shell", "document.getElementById('sv-progress').remove()");
    app.control({{"emit", "wa-progress"}, {"payload", {{"etape", "lecture"}, {"fait", 1}, {"total", 2}}}});
    auto logged = [&] { return test::web_log(home.path()).find(" [shell] TypeError: ") != std::string::npos; };
    EXPECT_TRUE(test::eventually(logged)) << test::web_log(home.path());
}

TEST(FollowUpView, UnavailableStoreShowsTheError) {
    VirtualDisplay display;
    TempDir home;
    // A folder where the database file should be: the store does not start.
    std::filesystem::create_directories(home.path() / "Library/Application Support/com.quilmera.app/whatsapp/suivi.db");
    GuiApp app(display, {home.path(), test::page_env()});
    ASSERT_TRUE(app.wait_loaded("shell")) << app.stderr_text();
    app.control({{"emit", "active"}, {"payload", "suivi"}});
    auto status = wait_for(app, "shell", "document.getElementById('sv-status').textContent");
    ASSERT_TRUE(status.is_string()) << status;
    EXPECT_TRUE(status.get<std::string>().starts_with("Suivi indisponible : ")) << status;
    EXPECT_GT(status.get<std::string>().size(), std::string("Suivi indisponible : ").size());
    EXPECT_EQ(app.eval("shell", "return document.getElementById('sv-body').childElementCount")["ok"], 0);
}

// A stand-in WhatsApp page with the two hooks: it records each chat opened
// and each send, and answers a send as window.answer says ("ok", "fail",
// anything else: never).
const std::map<std::string, test::WebServer::Page> kWhatsAppPage = {
    {"/wa.html",
     {"text/html", R"(<!doctype html><title>WhatsApp</title><script>
        window.sent = [];
        window.opened = [];
        window.answer = 'none';
        window.__zemOpen = (chatId, msgId) => opened.push([chatId, msgId]);
        window.__zemSend = (req, chatId, text) => {
            sent.push([req, chatId, text]);
            if (answer === 'ok') window.__quilmeraInvoke('wa_send_result', {req, ok: true, error: ''});
            if (answer === 'fail') window.__quilmeraInvoke('wa_send_result', {req, ok: false, error: 'Chat introuvable'});
        };
     </script>)"}}};

// That page served over https as the service "whatsapp" of `home`, and the
// environment of an application that trusts it.
class StandInWhatsApp {
public:
    explicit StandInWhatsApp(const std::filesystem::path& home) {
        test::write_services(home, json::array({{{"id", "whatsapp"}, {"name", "WhatsApp"}, {"kind", "web"},
                                                 {"url", server_.url("/wa.html")}}}));
    }
    std::map<std::string, std::string> env() const {
        auto env = test::page_env();
        env["QUILMERA_TEST_TLS_CERT"] = certificate_.cert.string();
        return env;
    }

private:
    TempDir certs_;
    test::TestCertificate certificate_{certs_.path()};
    test::WebServer server_{kWhatsAppPage, &certificate_};
};

// The reply composer of the first item matching `row`: [text, text disabled,
// placeholder, send button, send disabled, note], or null.
json item_composer(GuiApp& app, const std::string& row = ".sv-item") {
    return app.eval("shell", "const row = " + dump_json(json(row)) + R"(;
        const c = document.querySelector(row + ' .sv-composer');
        if (!c) return null;
        const area = c.querySelector('textarea'), send = c.querySelector('.sv-send-reply');
        return [area.value, area.disabled, area.placeholder, send.textContent, send.disabled,
                c.querySelector('.sv-comp-note').textContent];)")["ok"];
}

TEST(FollowUpView, RepliesAndLinksGoThroughWhatsApp) {
    VirtualDisplay display;
    TempDir home;
    StandInWhatsApp whatsapp(home.path());
    test::write_store(home.path(), fmt::format(
        "INSERT INTO chats(id, nom) VALUES('{0}', 'Varek');"
        "INSERT INTO messages(id, chat_id, ts, moi, type, texte, analyse) VALUES('m1', '{0}', {1}, 0, 'chat', 'Le devis ?', 1);"
        "INSERT INTO suivis(type, chat_id, contact, quoi, cree, notifie, message) VALUES"
        " ('a_repondre', '{0}', 'Varek (plombier)', 'Envoyer le devis', 1, 1, 'm1');",
        kVarek, test::at(utc_day(), 9)));
    test::ClaudeFixture claude(home.path());
    claude.script({{"steps", json::array({
        {{"reply", "\"Bonjour Varek, le devis part demain.\""}},
        {{"reply", "Une relance :\n```envoi\n{\"chat_id\": \"" + kVarek + "\", \"contact\": \"Léa\", \"texte\": \"Bonjour Léa\"}\n```"}}})}});
    GuiApp app(display, {home.path(), whatsapp.env()});
    ASSERT_TRUE(app.wait_loaded("whatsapp")) << app.stderr_text();
    open_followup(app);
    auto composer = [&] { return item_composer(app); };

    // A conversation, and an item's source message, opened in WhatsApp.
    click(app, ".sv-conv");
    click(app, ".sv-item .msg-link");
    EXPECT_EQ(test::wait_for(app, "whatsapp", "opened.length === 2 && opened"),
              json::array({json::array({kVarek, ""}), json::array({kVarek, "m1"})}));

    // The assistant's draft fills the composer.
    click(app, ".sv-item .sv-link");
    ASSERT_EQ(wait_for(app, "shell", "document.querySelector('.sv-composer textarea')?.value !== '' && "
                                     "!document.querySelector('.sv-composer textarea').disabled", 20000),
              true);
    EXPECT_EQ(composer(), json({"Bonjour Varek, le devis part demain.", false, "Ton message", "Envoyer sur WhatsApp",
                                false, ""}));

    // WhatsApp never answers: the send fails after the wait, and a late
    // answer changes nothing.
    click(app, ".sv-composer .sv-send-reply");
    EXPECT_EQ(composer()[3], "Envoi…");
    ASSERT_EQ(test::wait_for(app, "whatsapp", "sent.length === 1"), true);
    app.advance_clock("shell", 29000);
    EXPECT_EQ(composer()[3], "Envoi…");
    app.advance_clock("shell", 1000);
    EXPECT_EQ(wait_for(app, "shell", "document.querySelector('.sv-comp-note').textContent"),
              "Échec de l’envoi : pas de réponse de WhatsApp");
    EXPECT_EQ(composer(), json({"Bonjour Varek, le devis part demain.", false, "Ton message", "Envoyer sur WhatsApp",
                                false, "Échec de l’envoi : pas de réponse de WhatsApp"}));
    auto sent = app.eval("whatsapp", "return sent")["ok"];
    ASSERT_EQ(sent.size(), 1u) << sent;
    EXPECT_EQ(sent[0][1], kVarek);
    EXPECT_EQ(sent[0][2], "Bonjour Varek, le devis part demain.");
    app.eval("shell", "window.lateSends = 0; await __QUILMERA__.event.listen('wa-sent', () => lateSends++)");
    app.eval("whatsapp", "await window.__quilmeraInvoke('wa_send_result', {req: sent[0][0], ok: true, error: ''})");
    ASSERT_EQ(wait_for(app, "shell", "lateSends === 1"), true);  // the page's own listener came first
    EXPECT_EQ(composer()[5], "Échec de l’envoi : pas de réponse de WhatsApp");

    // WhatsApp refuses.
    app.eval("whatsapp", "answer = 'fail'");
    click(app, ".sv-composer .sv-send-reply");
    EXPECT_EQ(wait_for(app, "shell", "document.querySelector('.sv-comp-note').textContent.includes('introuvable') && "
                                     "document.querySelector('.sv-comp-note').className"),
              "sv-comp-note sv-error");
    EXPECT_EQ(composer()[5], "Échec de l’envoi : Chat introuvable");

    // Sent: the note says the item is closed only once the store has closed
    // it (its answer held back here), then the composer goes with the next
    // drawing, "Envoyé ✓" shown its full 2.5 s from then although a change
    // of the store asks for a refresh meanwhile. The page's clock is held:
    // only the test's moves run its timers.
    app.eval("whatsapp", "answer = 'ok'");
    app.hold_clock("shell");
    app.eval("shell", R"(
        window.storeAsked = 0;
        window.letStoreAnswer = null;
        const core = __QUILMERA__.core, real = core.invoke;
        core.invoke = (cmd, args) => {
            if (cmd !== 'wa_item_done') return real(cmd, args);
            storeAsked++;
            return new Promise(go => { letStoreAnswer = go; }).then(() => real(cmd, args));
        };
        window.heard = 0;
        await __QUILMERA__.event.listen('wa-updated', () => heard++);
        window.markedAt = null;
        const observer = new MutationObserver(() => {
            if (document.querySelector('.sv-item .sv-comp-note')?.textContent !==
                'Envoyé à Varek (plombier), suivi marqué comme fait.') return;
            markedAt = Date.now();
            observer.disconnect();
        });
        observer.observe(document.getElementById('sv-body'), {subtree: true, childList: true, characterData: true});)");
    click(app, ".sv-composer .sv-send-reply");
    ASSERT_EQ(wait_for(app, "shell", "storeAsked === 1 && document.querySelector('.sv-item .sv-comp-note').textContent"),
              "Envoyé à Varek (plombier).");
    EXPECT_EQ(composer(), json({"Bonjour Varek, le devis part demain.", true, "Ton message", "Envoyé ✓", true,
                                "Envoyé à Varek (plombier)."}));
    EXPECT_EQ(test::store_value(home.path(), "SELECT '' || fait FROM suivis"), "0");
    app.control({{"emit", "wa-updated"}});
    ASSERT_EQ(wait_for(app, "shell", "heard === 1"), true);
    app.eval("shell", "letStoreAnswer()");
    json marked_at = wait_for(app, "shell", "markedAt");
    ASSERT_TRUE(marked_at.is_number()) << marked_at;
    EXPECT_EQ(test::store_value(home.path(), "SELECT '' || fait FROM suivis"), "1");
    app.set_clock("shell", marked_at.get<std::int64_t>() + 2400);
    EXPECT_EQ(composer(), json({"Bonjour Varek, le devis part demain.", true, "Ton message", "Envoyé ✓", true,
                                "Envoyé à Varek (plombier), suivi marqué comme fait."}));
    app.set_clock("shell", marked_at.get<std::int64_t>() + 2600);
    EXPECT_EQ(wait_for(app, "shell", "!document.querySelector('.sv-composer') && "
                                     "!document.querySelector('.sv-type.a_repondre .sv-item')"),
              true);
    EXPECT_EQ(test::store_value(home.path(), "SELECT '' || fait FROM suivis"), "1");

    // A proposal of the ask chat: sent without touching any item.
    record_calls(app, "shell");
    app.eval("shell", "document.getElementById('sv-q').value = 'Qui relancer ?'; document.getElementById('sv-send').click()");
    ASSERT_EQ(wait_for(app, "shell", "!!document.querySelector('.sv-bubble.answer .sv-composer')", 20000), true);
    click(app, ".sv-bubble.answer .sv-send-reply");
    EXPECT_EQ(wait_for(app, "shell", "document.querySelector('.sv-bubble.answer .sv-comp-note').textContent"),
              "Envoyé à Léa.");
    EXPECT_EQ(app.eval("shell", "return calls.map(c => c.cmd).filter(c => c !== 'wa_dashboard')")["ok"],
              json({"wa_ask", "wa_send"}));
}

// The disk that holds the store is full: each commit of the store appends
// to its write-ahead log, and is refused. A box ticked or unticked comes
// back as it was, the cause on the status line, which a refresh asked for
// just before does not take away; a reply goes out all the same, its
// composer staying with why the item is still open. Once there is room,
// ticking closes the item, and a composer that said it was still open goes
// with it, as does one whose item is closed elsewhere; a composer the user
// is writing in stays.
TEST(FollowUpView, ItemsAFullDiskRefusesToChangeStayAsTheyWere) {
    QUILMERA_NEED_SMALL_DISKS();
    VirtualDisplay display;
    TempDir home;
    StandInWhatsApp whatsapp(home.path());
    test::write_store(home.path(), fmt::format(
        "INSERT INTO chats(id, nom) VALUES('{0}', 'Varek');"
        "INSERT INTO messages(id, chat_id, ts, moi, type, texte, analyse) VALUES('m1', '{0}', {1}, 0, 'chat', 'Le devis ?', 1);"
        "INSERT INTO suivis(type, chat_id, contact, quoi, cree, fait, fait_le, notifie) VALUES"
        " ('a_repondre', '{0}', 'Varek (plombier)', 'Envoyer le devis', 1, 0, NULL, 1),"
        " ('attente', NULL, 'Noé', 'Plans reçus', 1, 1, {2}, 1),"
        " ('relance', '{0}', 'Varek (plombier)', 'Relancer l''acompte', 1, 0, NULL, 1),"
        " ('rappel', '{0}', 'Varek (plombier)', 'Passer au chantier', 1, 0, NULL, 1);",
        kVarek, test::at(utc_day(), 9), now_unix()));
    test::SmallDisk disk(test::store_folder(home.path()), 4 << 20);
    GuiApp app(display, {home.path(), whatsapp.env()});
    ASSERT_TRUE(app.wait_loaded("whatsapp")) << app.stderr_text();
    open_followup(app);
    // The WhatsApp view out of the way of the mouse, as the sidebar does.
    ASSERT_EQ(test::answer_value(app.eval("shell", "await __QUILMERA__.core.invoke('show_service', {id: 'suivi'})")),
              nullptr);
    // Only the test's moves run the page's timers; the reading that showing
    // the pane started is superseded by one drawn before the first click.
    app.hold_clock("shell");
    ASSERT_EQ(test::answer_value(app.eval("shell", "await __quilmeraTest.suivi.refresh()")), nullptr);
    click(app, ".sv-items .sv-section-head .chip");  // the closed item shown too
    ASSERT_EQ(texts(app, ".sv-items .sv-section-head .chip"), json({"Masquer les 1 terminé(s) récemment"}));
    record_calls(app, "shell");
    app.eval("shell", "window.heard = 0; await __QUILMERA__.event.listen('wa-updated', () => heard++)");
    auto dashboards = [&] {
        return app.eval("shell", "return calls.filter(c => c.cmd === 'wa_dashboard').length")["ok"].get<int>();
    };
    auto fait = [&](int id) {
        return test::store_value(home.path(), fmt::format("SELECT '' || fait FROM suivis WHERE id={}", id));
    };
    // A change notice of the store, once the page has heard it.
    auto notice = [&] {
        int before = app.eval("shell", "return heard")["ok"].get<int>();
        app.control({{"emit", "wa-updated"}});
        return wait_for(app, "shell", fmt::format("heard > {}", before)) == true;
    };
    test::PageInput input(display, app);
    disk.fill();

    struct Refused {
        int id;
        bool closed;
        std::string status;
    };
    for (const auto& [id, closed, status] : {Refused{1, false, "Suivi non marqué comme fait : le disque est plein"},
                                             Refused{2, true, "Suivi non rouvert : le disque est plein"}}) {
        SCOPED_TRACE(status);
        const std::string row = fmt::format(".sv-item[data-id='{}']", id);
        ASSERT_TRUE(notice());
        app.eval("shell", fmt::format("window.rowBefore = document.querySelector({})", dump_json(json(row))));
        ASSERT_TRUE(input.click(row + " input[type=checkbox]"));
        ASSERT_EQ(wait_for(app, "shell", fmt::format("document.getElementById('sv-status').textContent === {}",
                                                     dump_json(json(status)))),
                  true)
            << texts(app, "#sv-status");
        // The row clicked, and the row drawn since: as before the click.
        const json look = {closed, closed, closed ? "Rouvrir" : "Marquer comme fait"};
        const std::string look_of = "[r.querySelector('input').checked, r.classList.contains('done'), "
                                    "r.querySelector('input').title]";
        EXPECT_EQ(app.eval("shell", "const r = rowBefore; return " + look_of)["ok"], look);
        EXPECT_EQ(app.eval("shell", fmt::format("const r = document.querySelector({}); return {}",
                                                dump_json(json(row)), look_of))["ok"],
                  look);
        EXPECT_EQ(fait(id), closed ? "1" : "0");
        // The refresh the change notice asked for was done by the reading
        // that followed the failure.
        int read = dashboards();
        app.advance_clock("shell", 1200);
        EXPECT_EQ(dashboards(), read);
        EXPECT_EQ(texts(app, "#sv-status"), json({status}));
    }
    input.rest_pointer();
    test::save_screen(display, "Quilmera", "suivi-coche-refusee");

    // A reply: sent, the item still open, the composer kept through a
    // redrawing (it no longer holds refreshing) until the item is closed.
    // The composer of item `id`, written in (the assistant cannot write
    // here) and, when `send`, sent: WhatsApp takes it, the store refuses to
    // close the item.
    app.eval("whatsapp", "answer = 'ok'");
    auto reply = [&](int id, const std::string& text, bool send) {
        const std::string composer = fmt::format(".sv-item[data-id='{}'] .sv-composer", id);
        click(app, fmt::format(".sv-item[data-id='{}'] .sv-link", id));
        ASSERT_EQ(wait_for(app, "shell", fmt::format("document.querySelector({})?.textContent.startsWith("
                                                     "'Rédaction impossible : ')",
                                                     dump_json(json(composer + " .sv-comp-note")))),
                  true);
        app.eval("shell", fmt::format(R"(
            const area = document.querySelector({});
            area.value = {};
            area.dispatchEvent(new Event('input'));)",
                                      dump_json(json(composer + " textarea")), dump_json(json(text))));
        if (!send) return;
        click(app, composer + " .sv-send-reply");
        ASSERT_EQ(wait_for(app, "shell", fmt::format("document.querySelector({0}).textContent.includes('Suivi') && "
                                                     "document.querySelector({0}).className",
                                                     dump_json(json(composer + " .sv-comp-note")))),
                  "sv-comp-note sv-error");
    };
    reply(1, "Le devis part demain.", true);
    const std::string refused = "Envoyé à Varek (plombier). Suivi non marqué comme fait : le disque est plein";
    EXPECT_EQ(item_composer(app), json({"Le devis part demain.", true, "Ton message", "Envoyé ✓", true, refused}));
    EXPECT_EQ(app.eval("whatsapp", "return sent.map(s => s[2])")["ok"], json({"Le devis part demain."}));
    EXPECT_EQ(fait(1), "0");
    app.eval("shell", "calls.length = 0; window.composerBefore = document.querySelector('.sv-composer')");
    ASSERT_TRUE(notice());
    app.advance_clock("shell", 1200);
    EXPECT_EQ(dashboards(), 1);
    EXPECT_EQ(wait_for(app, "shell", "calls[0].settled && document.querySelector('.sv-item .sv-composer') !== "
                                     "composerBefore && document.querySelectorAll('.sv-composer').length"),
              1);
    EXPECT_EQ(item_composer(app), json({"Le devis part demain.", true, "Ton message", "Envoyé ✓", true, refused}));
    test::save_screen(display, "Quilmera", "suivi-disque-plein");
    // A second such reply, and a third being written.
    reply(3, "Et l’acompte ?", true);
    reply(4, "Je passe jeudi.", false);
    // The composers drawn, in order: [item, text, note], the note of a draft
    // the assistant could not write cut after its first words.
    auto composers = [&] {
        return app.eval("shell", "return [...document.querySelectorAll('.sv-composer')].map(c => ["
                                 "+c.closest('.sv-item').dataset.id, c.querySelector('textarea').value,"
                                 " c.querySelector('.sv-comp-note').textContent.replace(/^(Rédaction impossible) : .*/s, '$1')])")["ok"];
    };
    const json writing = {4, "Je passe jeudi.", "Rédaction impossible"};
    ASSERT_EQ(composers(), json({{1, "Le devis part demain.", refused}, {3, "Et l’acompte ?", refused}, writing}));

    // With room again, items 3 and 4 closed elsewhere (as another window of
    // the app would), then a tick closes item 1: its composer goes at once,
    // before any reading of the day.
    disk.free_space();
    test::store_exec(home.path(), "UPDATE suivis SET fait=1, fait_le=strftime('%s', 'now') WHERE id IN (3, 4)");
    app.eval("shell", "calls.length = 0");
    ASSERT_TRUE(input.click(".sv-item[data-id='1'] input[type=checkbox]"));
    ASSERT_EQ(wait_for(app, "shell", "calls.some(c => c.cmd === 'wa_item_done' && c.settled)"), true);
    EXPECT_EQ(fait(1), "1");
    EXPECT_EQ(composers(), json({{3, "Et l’acompte ?", refused}, writing}));
    EXPECT_EQ(app.eval("shell", "return calls.map(c => c.cmd)")["ok"], json({"wa_item_done"}));
    // The reading that follows shows the three closed: the composer of the
    // item closed elsewhere goes too; the one being written stays, on its
    // closed item; so it is once the closed items are hidden and shown again.
    app.advance_clock("shell", 400);
    EXPECT_EQ(wait_for(app, "shell", "document.querySelector('.sv-items .sv-section-head').textContent === "
                                     "'Suivis ouverts0Masquer les 4 terminé(s) récemment'"),
              true);
    EXPECT_EQ(composers(), json({writing}));
    EXPECT_EQ(app.eval("shell", "return document.querySelector(\".sv-item[data-id='4']\").classList.contains('done')")["ok"],
              true);
    click(app, ".sv-items .sv-section-head .chip");
    EXPECT_EQ(composers(), json::array());
    click(app, ".sv-items .sv-section-head .chip");
    EXPECT_EQ(texts(app, ".sv-items .sv-section-head .chip"), json({"Masquer les 4 terminé(s) récemment"}));
    EXPECT_EQ(composers(), json({writing}));
    input.rest_pointer();
    test::save_screen(display, "Quilmera", "suivi-ferme-apres-refus");
    EXPECT_EQ(texts(app, "#sv-status"), json({"1 messages enregistrés"}));
}

}  // namespace
}  // namespace quilmera
