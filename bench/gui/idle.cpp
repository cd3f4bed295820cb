// What the application costs while nothing happens, and what its UI process
// holds with a large store.
//
// Idle: processor time of every process of the application (the UI
// process, its web and network processes) over 60 s, the window shown and
// focused under a window manager, WhatsApp not connected (no capture has
// reported: the follow-up view shows "Connexion à WhatsApp…" and its
// undetermined bar), on the home view and on the follow-up view, with the web
// views painting in software (WEBKIT_DISABLE_COMPOSITING_MODE=1) and with the
// engine's compositing. Each measurement starts once the view is drawn; the
// follow-up view is measured twice in a row (its first and its second
// minute). Target: under 2% of a core on every view, in both modes.
//
// Memory (with --store DIR, a folder holding a large suivi.db such as the
// one bench_store_scale --template keeps): the UI process's PSS with that
// store, the follow-up view shown, at the first start (no Markdown copy on
// disk) and at the second, beside the same with an empty store; sampled
// every second until the whole application
// has used less than 5% of a core for 3 s (its first tick done), the highest
// and the last value. Target: under 100 MB.
//
//   build/bench_gui_idle [--seconds N] [--rounds N] [--store DIR]
//
// QUILMERA_BASELINE_APP=PATH (another build of quilmera-test-app) measures
// that build too, its runs interleaved with this build's.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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
#include "support/x11_windows.hpp"

namespace fs = std::filesystem;
using namespace quilmera;
using namespace quilmera::test;
using namespace quilmera::bench;
using Clock = std::chrono::steady_clock;

namespace {

struct Build {
    std::string name;
    fs::path program;  // empty: this build's test app
};

double load_average() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

double pss_mb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Pss:", 0) == 0) return std::stod(line.substr(4)) / 1024.0;
    return 0;
}

// Processor time used by the application's processes so far, in ms, per pid.
std::map<pid_t, double> cpu_by_process(pid_t app) {
    std::map<pid_t, double> used;
    for (pid_t pid : family(app)) used[pid] = cpu_ms(pid);
    return used;
}

// Share of a core used between two readings; a process that appeared in
// between counts whole, one that ended is lost (none should, idle).
double core_percent(const std::map<pid_t, double>& before, const std::map<pid_t, double>& after, double seconds) {
    double ms = 0;
    for (const auto& [pid, total] : after) {
        auto it = before.find(pid);
        ms += total - (it == before.end() ? 0 : it->second);
    }
    return ms / (seconds * 1000) * 100;
}

GuiAppOptions app_options(const fs::path& home, const Build& build, bool compositing) {
    auto env = page_env();
    if (!compositing) env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
    GuiAppOptions options{home, env};
    options.program = build.program;
    return options;
}

void show_followup(GuiApp& app) {
    app.control({{"emit", "active"}, {"payload", "suivi"}});
    if (wait_for(app, "shell", "!!document.querySelector('#sv-body > *') && !document.getElementById('sv-progress').hidden",
                 60000) == nullptr)
        throw std::runtime_error("the follow-up view was not drawn");
}

// One idle measurement per entry of `minutes` (each `seconds` long, one
// after the other) on the view.
std::vector<double> idle(const VirtualDisplay& display, const Build& build, const fs::path& home, bool compositing,
                         bool followup, int minutes, double seconds, bool& focused) {
    GuiApp app(display, app_options(home, build, compositing));
    if (!app.wait_loaded("shell")) throw std::runtime_error("shell page never loaded: " + app.stderr_text());
    if (followup) show_followup(app);
    else if (wait_for(app, "shell", "!!document.querySelector('#home-grid > *') && document.hasFocus()", 30000) == nullptr)
        throw std::runtime_error("the home view was not drawn, or the window has no focus");
    focused = app.eval("shell", "return document.hasFocus()").value("ok", json(false)).get<bool>();
    pid_t pid = app.pid();
    std::vector<double> shares;
    for (int m = 0; m < minutes; ++m) {
        auto before = cpu_by_process(pid);
        auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        shares.push_back(core_percent(before, cpu_by_process(pid), elapsed));
    }
    return shares;
}

struct MemoryRun {
    double highest = 0;
    double last = 0;
    double seconds = 0;
};

MemoryRun memory(const VirtualDisplay& display, const Build& build, const fs::path& home) {
    GuiApp app(display, app_options(home, build, false));
    auto start = Clock::now();
    if (!app.wait_loaded("shell", std::chrono::minutes(2))) throw std::runtime_error("shell page never loaded");
    show_followup(app);
    pid_t pid = app.pid();
    MemoryRun run;
    std::vector<double> shares;
    for (auto previous = cpu_by_process(pid);;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        auto now = cpu_by_process(pid);
        shares.push_back(core_percent(previous, now, 1.0));
        previous = now;
        run.last = pss_mb(pid);
        run.highest = std::max(run.highest, run.last);
        run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        bool quiet = shares.size() >= 3 && std::all_of(shares.end() - 3, shares.end(), [](double s) { return s < 5; });
        if (quiet || run.seconds > 300) break;
    }
    return run;
}

// A home with settings (no first-run setup) and an empty store, or the
// given store.
void make_home(const fs::path& home, const fs::path& store) {
    write_store(home, "");
    if (store.empty()) return;
    auto target = home / "Library/Application Support/com.quilmera.app/whatsapp";
    for (const char* side : {"suivi.db-wal", "suivi.db-shm"}) fs::remove(target / side);
    fs::copy_file(store / "suivi.db", target / "suivi.db", fs::copy_options::overwrite_existing);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    int rounds = 1;
    fs::path store;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--seconds") seconds = std::max(1.0, std::atof(argv[i + 1]));
        else if (option == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--store") store = argv[i + 1];
    }
    std::vector<Build> builds{{"this build", {}}};
    if (const char* baseline = std::getenv("QUILMERA_BASELINE_APP"); baseline && *baseline)
        builds.push_back({std::string("baseline ") + baseline, baseline});

    VirtualDisplay display;
    TempDir wm_home;
    WindowManager window_manager(display, wm_home.path().string());

    std::printf("idle processor use of the whole application, %% of one core over %.0f s\n", seconds);
    for (int round = 1; round <= rounds; ++round)
        for (bool compositing : {false, true})
            for (bool followup : {false, true})
                for (const auto& build : builds) {
                    TempDir home;
                    make_home(home.path(), {});
                    bool focused = false;
                    double load = load_average();
                    auto shares = idle(display, build, home.path(), compositing, followup, followup ? 2 : 1, seconds,
                                       focused);
                    std::printf("round %d  %-11s  %-24s  %-44s", round, compositing ? "compositing" : "software",
                                followup ? "follow-up, not connected" : "home", build.name.c_str());
                    for (double share : shares) std::printf(" %6.2f%%", share);
                    std::printf("   (window focused: %s, load %.1f)\n", focused ? "yes" : "no", load);
                    std::fflush(stdout);
                }

    if (store.empty()) return 0;
    std::printf("\nUI process PSS with the store of %s, the follow-up view shown (software painting)\n",
                store.c_str());
    std::vector<TempDir> homes(builds.size());
    for (std::size_t b = 0; b < builds.size(); ++b) make_home(homes[b].path(), store);
    // Start 0 is the reference: an empty store.
    for (int start = 0; start <= 2; ++start)
        for (std::size_t b = 0; b < builds.size(); ++b) {
            TempDir empty;
            make_home(empty.path(), {});
            double load = load_average();
            auto run = memory(display, builds[b], start == 0 ? empty.path() : homes[b].path());
            std::printf("%-13s  %-44s  highest %6.1f MB, last %6.1f MB, quiet after %3.0f s   (load %.1f)\n",
                        start == 0 ? "empty store" : fmt::format("start {}", start).c_str(), builds[b].name.c_str(),
                        run.highest, run.last, run.seconds, load);
            std::fflush(stdout);
        }
    return 0;
}
