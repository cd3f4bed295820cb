// Drawing of the follow-up pages in the real engine, median of 10 each:
//   - the follow-up view of a day with 300 conversations and 200 follow-up
//     items, from the moment wa_dashboard has answered to the drawing laid
//     out (DOM, style, layout), and the whole refresh with the command; side
//     by side with a small day (3 conversations, 5 items) as the baseline;
//     with the processor time of the page's web process per refresh (the
//     reply's parsing, the drawing, layout), which other load on the machine
//     does not inflate as it does the wall times;
//   - the summary window on a day with 8 subjects: its load (command and
//     drawing), and its first drawing after the page loads (navigation start
//     to the heading and summary drawn, an upper bound: polled from outside).
// Target: the large day drawn within 50 ms.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "../process_tree.hpp"
#include "support/display.hpp"
#include "support/followup_store.hpp"
#include "support/gui_app.hpp"
#include "support/temp_dir.hpp"

using namespace quilmera;
using namespace quilmera::test;
using namespace quilmera::bench;

namespace {

constexpr int kRuns = 10;

const char* kNames[] = {"Varek", "Léa", "Noé", "Éloïse", "Bruno", "Zoé", "Émile", "Inès", "Hugo", "Chloé",
                        "Jules", "Maëlle", "Sacha", "Anaïs", "Théo", "Lina", "Arthur", "Rose", "Louis", "Jade"};

// A day with `chats` conversations (two messages each, one a voice note),
// `items` open follow-up items and a summary of 8 subjects.
std::string day_rows(int chats, int items) {
    std::string today = utc_day();
    std::string sql = "BEGIN;";
    json conversations = json::array();
    for (int i = 0; i < chats; ++i) {
        std::string id = fmt::format("336{:08}@c.us", i);
        sql += fmt::format("INSERT INTO chats(id, nom, groupe) VALUES('{}', '{} {}', {});", id, kNames[i % 20], i,
                           i % 7 == 0);
        for (int k = 0; k < 2; ++k)
            sql += fmt::format("INSERT INTO messages(id, chat_id, ts, moi, type, texte, analyse) "
                               "VALUES('m{}_{}', '{}', {}, 0, '{}', 'bonjour, le devis pour demain ?', 1);",
                               i, k, id, at(today, 8) + i * 60 + k, k ? "ptt" : "chat");
        conversations.push_back({{"chat_id", id},
                                 {"resume", fmt::format("Échange sur le devis n°{} : **prix** validé, livraison "
                                                        "prévue vendredi, photo du chantier envoyée.", i)}});
    }
    json subjects = json::array();
    for (int s = 0; s < 8; ++s)
        subjects.push_back({{"titre", fmt::format("Sujet {} avec **{}**", s, kNames[s])},
                            {"urgent", s % 3 == 0},
                            {"points", {"Devis relu [le message](msg:m1_0)", "Relance *demain* matin",
                                        "Facture `F-2024` à envoyer", "Rendez-vous confirmé", "Photo reçue"}}});
    json summary{{"essentiel", "Une journée chargée : **trois devis** à finir."}, {"sujets", subjects}};
    sql += fmt::format("INSERT INTO rapports(jour, resume, conversations, maj) VALUES('{}', {}, {}, {});", today,
                       sql_literal(dump_json(summary)), sql_literal(dump_json(conversations)), at(today, 12));
    const char* types[] = {"a_repondre", "relance", "attente", "rappel"};
    for (int i = 0; i < items; ++i) {
        std::string due = i % 5 == 0 ? "NULL" : fmt::format("'{}{}'", utc_day(i % 9 - 3), i % 2 ? "T14:00" : "");
        sql += fmt::format(
            "INSERT INTO suivis(type, chat_id, contact, quoi, echeance, priorite, cree, notifie, depuis, message) "
            "VALUES('{}', '336{:08}@c.us', '{}{}', 'Envoyer le devis du chantier et confirmer la date n°{}', {}, "
            "'{}', 1, 1, '{}', 'm{}_0');",
            types[i % 4], i % chats, kNames[i % 20], i % 3 ? "" : " (atelier)", i, due, i % 6 ? "normale" : "haute",
            utc_day(-(i % 4)), i % chats);
    }
    return sql + "COMMIT;";
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print(const char* what, const std::vector<double>& values) {
    std::printf("  %-52s median %6.1f ms (runs:", what, median(values));
    for (double v : values) std::printf(" %.1f", v);
    std::printf(")\n");
}

double web_process_cpu_ms(GuiApp& app) {
    double total = 0;
    for (pid_t pid : family(app.pid()))
        if (comm_of(pid).starts_with("WebKitWebProces")) total += cpu_ms(pid);
    return total;
}

struct Runs {
    std::vector<double> drawing, refresh;
    double cpu_per_refresh = 0;
};

Runs follow_up_runs(const VirtualDisplay& display, int chats, int items) {
    TempDir home;
    write_store(home.path(), day_rows(chats, items));
    GuiApp app(display, {home.path(), page_env()});
    if (!app.wait_loaded("shell")) throw std::runtime_error("shell page never loaded");
    app.control({{"emit", "active"}, {"payload", "suivi"}});
    if (wait_for(app, "shell", "document.querySelectorAll('.sv-conv').length") != chats)
        throw std::runtime_error("the day was not drawn");
    // The page's processor time while it idles (its animations) is taken
    // off the time measured across the runs.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double idle_before = web_process_cpu_ms(app);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double idle_per_ms = (web_process_cpu_ms(app) - idle_before) / 2000.0;
    auto started = std::chrono::steady_clock::now();
    double cpu_before = web_process_cpu_ms(app);
    auto runs = app.eval("shell", fmt::format(R"(
        const core = __QUILMERA__.core, real = core.invoke, runs = [];
        for (let i = 0; i < {}; i++) {{
            let answered = 0;
            core.invoke = (cmd, args) => real(cmd, args).then(v => {{
                if (cmd === 'wa_dashboard') answered = performance.now();
                return v;
            }});
            const start = performance.now();
            await Suivi.refresh();
            document.body.offsetHeight;
            const end = performance.now();
            core.invoke = real;
            runs.push([end - answered, end - start]);
            await new Promise(r => setTimeout(r, 100));
        }}
        return runs;)",
                                                     kRuns),
                         std::chrono::seconds(120));
    if (!runs["ok"].is_array()) throw std::runtime_error(dump_json(runs));
    Runs out;
    double wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    out.cpu_per_refresh = (web_process_cpu_ms(app) - cpu_before - idle_per_ms * wall_ms) / kRuns;
    for (const auto& run : runs["ok"]) {
        out.drawing.push_back(run[0].get<double>());
        out.refresh.push_back(run[1].get<double>());
    }
    return out;
}

void summary_page(const VirtualDisplay& display) {
    TempDir home;
    write_store(home.path(), day_rows(300, 200));
    GuiApp app(display, {home.path(), page_env()});
    if (!app.wait_loaded("shell")) throw std::runtime_error("shell page never loaded");
    app.eval("shell", "__QUILMERA__.core.invoke('wa_resume_open', {day: null})");
    if (!app.wait_loaded("resume")) throw std::runtime_error("summary page never loaded");
    wait_for(app, "resume", "document.querySelectorAll('.sum-card').length === 8");

    auto runs = app.eval("resume", fmt::format(R"(
        const runs = [];
        for (let i = 0; i < {}; i++) {{
            const start = performance.now();
            await Resume.load();
            document.body.offsetHeight;
            runs.push(performance.now() - start);
            await new Promise(r => setTimeout(r, 100));
        }}
        return runs;)",
                                                   kRuns),
                         std::chrono::seconds(60));
    std::vector<double> loads;
    for (const auto& ms : runs["ok"]) loads.push_back(ms.get<double>());

    // First drawing after a fresh page load, from the page's navigation start.
    std::vector<double> first;
    for (int i = 0; i < kRuns; ++i) {
        auto count = app.loaded_count("resume");
        app.eval("resume", "setTimeout(() => location.reload(), 0)");
        if (!app.wait_loaded_count("resume", count + 1)) throw std::runtime_error("reload never finished");
        for (int poll = 0; poll < 2000; ++poll) {
            auto at = app.eval("resume", "return document.querySelectorAll('.sum-card').length === 8 && "
                                         "document.getElementById('rs-title').textContent !== '' ? performance.now() : null");
            if (at["ok"].is_number()) {
                first.push_back(at["ok"].get<double>());
                break;
            }
        }
    }
    std::printf("\nSummary window, a day of 8 subjects\n");
    print("load (wa_dashboard and drawing)", loads);
    print("first drawing after the page loads (upper bound)", first);
}

}  // namespace

int main() {
    VirtualDisplay display;
    auto large = follow_up_runs(display, 300, 200);
    auto small = follow_up_runs(display, 3, 5);
    std::printf("\nFollow-up view (target: large day drawn within 50 ms)\n");
    print("300 conversations, 200 items: drawing", large.drawing);
    print("300 conversations, 200 items: refresh with wa_dashboard", large.refresh);
    std::printf("  %-52s %6.1f ms\n", "300 conversations, 200 items: web process CPU", large.cpu_per_refresh);
    print("baseline 3 conversations, 5 items: drawing", small.drawing);
    print("baseline 3 conversations, 5 items: refresh with wa_dashboard", small.refresh);
    std::printf("  %-52s %6.1f ms\n", "baseline 3 conversations, 5 items: web process CPU", small.cpu_per_refresh);
    std::printf("  (load average when done: %s)\n", load_average().c_str());
    summary_page(display);
    return 0;
}
