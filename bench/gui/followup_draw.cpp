// Drawing of the follow-up pages in the real engine, median of 10 each:
//   - the follow-up view of a day with 300 conversations and 200 follow-up
//     items, from the moment wa_dashboard has answered to the drawing laid
//     out (DOM, style, layout), and the whole refresh with the command; the
//     same day scrolled to its end (every row built); side by side with a
//     small day (3 conversations, 5 items) as the baseline;
//     with the processor time of the page's web process per refresh (the
//     reply's parsing, the drawing, layout), which other load on the machine
//     does not inflate as it does the wall times;
//   - the summary window on a day with 8 subjects: its load (command and
//     drawing), and its first drawing after the page loads (navigation start
//     to the heading and summary drawn, an upper bound: polled from outside).
// Target: the large day drawn within 50 ms.
//
// QUILMERA_BASELINE_APP=PATH (another build of quilmera-test-app, such as
// one with an earlier page) measures that build too, its refreshes
// interleaved with this build's, so that both see the same machine.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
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

struct Build {
    std::string name;
    std::filesystem::path program;  // empty: this build's test app
};

struct Runs {
    std::vector<double> drawing, refresh;
    double cpu_per_refresh = 0;
};

// The application of one build on the day, the follow-up pane shown; on a
// display of its own, so that no window hides another (a hidden page does
// not render).
struct FollowUpPage {
    FollowUpPage(const Build& build, const std::string& rows) {
        write_store(home.path(), rows);
        GuiAppOptions options{home.path(), page_env()};
        options.program = build.program;
        app.emplace(display, options);
    }
    VirtualDisplay display;
    TempDir home;
    std::optional<GuiApp> app;
    Runs runs;
    double idle_per_ms = 0, cpu_before = 0;
};

// One refresh: [drawing from wa_dashboard's answer, whole refresh], in ms.
const char* kOneRefresh = R"(
    const core = __QUILMERA__.core, real = core.invoke;
    let answered = 0;
    core.invoke = (cmd, args) => real(cmd, args).then(v => {
        if (cmd === 'wa_dashboard') answered = performance.now();
        return v;
    });
    const start = performance.now();
    await (window.__quilmeraTest?.suivi ?? window.Suivi).refresh();  // an earlier build: window.Suivi
    document.body.offsetHeight;
    const end = performance.now();
    core.invoke = real;
    await new Promise(r => setTimeout(r, 100));
    return [end - answered, end - start];)";

// The body scrolled down a screen at a time to its end.
const char* kScrollToEnd = R"(
    const body = document.getElementById('sv-body');
    for (let i = 0; i < 500 && body.scrollTop + body.clientHeight < body.scrollHeight - 1; i++) {
        body.scrollTop += body.clientHeight;
        await new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
    }
    return true;)";

// Every build on the same day, their refreshes interleaved so that all see
// the same machine; `at_end`: the body scrolled to its end first.
std::vector<Runs> follow_up_runs(const std::vector<Build>& builds, int chats, int items, bool at_end = false) {
    std::string rows = day_rows(chats, items);
    std::vector<std::unique_ptr<FollowUpPage>> pages;
    for (const auto& build : builds) {
        auto page = std::make_unique<FollowUpPage>(build, rows);
        GuiApp& app = *page->app;
        if (!app.wait_loaded("shell")) throw std::runtime_error("shell page never loaded");
        app.control({{"emit", "active"}, {"payload", "suivi"}});
        if (wait_for(app, "shell", "document.querySelector('.sv-convs .sv-count')?.textContent") !=
            std::to_string(chats))
            throw std::runtime_error("the day was not drawn");
        // The progress line's sliding block stopped: a page that idles then
        // uses next to no processor time, which keeps the figure per refresh
        // clear of it.
        app.eval("shell", "const style = document.createElement('style');"
                          "style.textContent = '*, *::before, *::after { animation: none !important; }';"
                          "document.head.append(style)");
        if (at_end) app.eval("shell", kScrollToEnd, std::chrono::seconds(60));
        pages.push_back(std::move(page));
    }
    // The pages' processor time while they idle is taken off the time
    // measured across the runs.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (auto& page : pages) page->idle_per_ms = web_process_cpu_ms(*page->app);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (auto& page : pages) {
        double now = web_process_cpu_ms(*page->app);
        page->idle_per_ms = (now - page->idle_per_ms) / 2000.0;
        page->cpu_before = now;
    }
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i)
        for (auto& page : pages) {
            auto run = page->app->eval("shell", kOneRefresh, std::chrono::seconds(30));
            if (!run["ok"].is_array()) throw std::runtime_error(dump_json(run));
            page->runs.drawing.push_back(run["ok"][0].get<double>());
            page->runs.refresh.push_back(run["ok"][1].get<double>());
        }
    double wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::vector<Runs> out;
    for (auto& page : pages) {
        page->runs.cpu_per_refresh =
            (web_process_cpu_ms(*page->app) - page->cpu_before - page->idle_per_ms * wall_ms) / kRuns;
        out.push_back(page->runs);
    }
    return out;
}

void print_day(const std::string& what, const std::vector<Build>& builds, const std::vector<Runs>& runs) {
    for (std::size_t b = 0; b < builds.size(); ++b) {
        std::string name = what + (builds.size() > 1 ? " [" + builds[b].name + "]" : "");
        print((name + ": drawing").c_str(), runs[b].drawing);
        print((name + ": refresh with wa_dashboard").c_str(), runs[b].refresh);
        std::printf("  %-52s %6.1f ms\n", (name + ": web process CPU").c_str(), runs[b].cpu_per_refresh);
    }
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
            await (window.__quilmeraTest?.resume ?? window.Resume).load();  // an earlier build: window.Resume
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
    std::vector<Build> builds{{"this build", {}}};
    if (const char* baseline = std::getenv("QUILMERA_BASELINE_APP"); baseline && *baseline)
        builds.push_back({"baseline", baseline});
    auto large = follow_up_runs(builds, 300, 200);
    auto at_end = follow_up_runs(builds, 300, 200, true);
    auto small = follow_up_runs(builds, 3, 5);
    std::printf("\nFollow-up view (target: large day drawn within 50 ms)\n");
    print_day("300 conversations, 200 items", builds, large);
    print_day("the same, scrolled to its end", builds, at_end);
    print_day("small day: 3 conversations, 5 items", builds, small);
    std::printf("  (load average when done: %s)\n", load_average().c_str());
    summary_page(display);
    return 0;
}
