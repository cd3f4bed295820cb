// Capture throughput in the real app: the first full read of 100 chats of
// 1,000 messages each, by the capture scripts in the mock WhatsApp page
// (tests/gui/mock_whatsapp), from the page becoming ready to the core's
// "synchro terminée" line, with every message checked in suivi.db. Beside
// it, in the same run, bench_ingest's direct rate (the same SQL statements
// run straight on a fresh suivi.db, no page, no JSON, no dispatch). Also the
// main loop's worst stall during the read: the largest lateness of a 10 ms
// timer on the app's main loop (test build only).
// Targets: ratio end to end / direct >= 0.6; worst stall < 50 ms.
// Then, to show where the time goes, the same number of ready-made records
// sent from the page straight to wa_ingest in batches of 200 (bridge and
// store without the capture script), with its own worst stall.
//
// QUILMERA_BASELINE_APP=PATH (another build of quilmera-test-app, such as
// main's before a change) reads the same history in that build too, in
// rounds alternating with this build's (QUILMERA_BENCH_ROUNDS each, 3 by
// default), so that both see the same machine; the medians and their ratio
// are reported.
//
//   build/bench_capture_gui

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>
#include <string>
#include <thread>

#include "bench_support.hpp"
#include "ingest_workload.hpp"
#include "support/display.hpp"
#include "support/mock_whatsapp.hpp"
#include "wa/clock.hpp"

using namespace quilmera;
using namespace quilmera::test;

namespace {

constexpr int kChats = 100;
constexpr int kPerChat = 1000;
constexpr int kMessages = kChats * kPerChat;

// Messages like bench_ingest's: 3 to 27 words, every tenth chat a group,
// one in three messages the user's own, over the last 23 days. Text only,
// so that no voice note is fetched during the read.
std::string generator() {
    json words = json::array();
    for (const char* word : bench::kWords) words.push_back(word);
    return "const words = " + words.dump() + ", chats = " + std::to_string(kChats) +
           ", perChat = " + std::to_string(kPerChat) + R"(;
        const W = mockWa, now = Math.floor(Date.now() / 1000);
        let seed = 42;
        const pick = n => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
        for (let c = 0; c < chats; c++) {
          const group = c % 10 === 0;
          const number = String(c).padStart(8, '0');
          const id = group ? '1203630' + number + '@g.us' : '336' + number + '@c.us';
          W.chat(id, {t: now - c, formattedTitle: 'Contact ' + c});
          for (let i = 0; i < perChat; i++) {
            const n = 3 + pick(25);
            let body = '';
            for (let k = 0; k < n; k++) body += (k ? ' ' : '') + words[pick(words.length)];
            const fields = {type: 'chat', t: now - (perChat - i) * 2000 - c, body, fromMe: pick(3) === 0};
            if (group) fields.author = '336' + String(pick(50)).padStart(8, '0') + '@c.us';
            else fields.notifyName = 'Personne ' + c;
            if (pick(8) === 0) fields.quotedMsg = {type: 'chat', body: 'message cité'};
            W.msg(id, 'M' + c + '_' + i, fields);
          }
        })";
}

// Ready-made records, 200 per wa_ingest call, awaited one after the other
// as the capture does; answers the seconds taken.
const char* kReadyMade = R"(
    const now = Math.floor(Date.now() / 1000), batches = [];
    const words = ['bonjour', 'demain', 'atelier', 'devis', 'livraison', 'merci', 'rendez-vous', 'facture'];
    for (let b = 0, k = 0; b < total / 200; b++) {
      const msgs = [];
      for (let i = 0; i < 200; i++, k++) {
        let body = '';
        for (let w = 0; w < 3 + k % 25; w++) body += (w ? ' ' : '') + words[(k + w) % words.length];
        const chat = '337' + String(k % 100).padStart(8, '0') + '@c.us';
        msgs.push({id: 'false_' + chat + '_R' + k, chat_id: chat, chat_name: 'Contact', is_group: false,
                   ts: now - total + k, from_me: k % 3 === 0, sender: k % 3 === 0 ? '' : 'Personne', kind: 'chat',
                   body, duration: 0, quoted: k % 8 === 0 ? 'message cité' : ''});
      }
      batches.push(msgs);
    }
    const start = performance.now();
    for (const msgs of batches) await __quilmeraInvoke('wa_ingest', {msgs});
    return (performance.now() - start) / 1000;)";

bool log_has(const MockWhatsApp& wa, const std::string& text) {
    return web_log(wa.home()).find(text) != std::string::npos;
}

struct Build {
    std::string name;
    std::filesystem::path program;  // empty: this build's test app
};

// One full read in a fresh application of `build`: its rate (messages per
// second) and the main loop's worst stall (ms); with `ready_made`, then the
// ready-made batches (their rate and stall). None when something failed.
struct Read {
    double rate = 0;
    double stall_ms = 0;
    double ready_made_rate = 0;
    double ready_made_stall_ms = 0;
};

std::optional<Read> full_read(const VirtualDisplay& display, const Build& build, bool ready_made) {
    MockWhatsApp wa(display, build.program);
    auto setup = wa.page(generator(), std::chrono::minutes(2));
    if (!setup.contains("ok")) {
        std::fprintf(stderr, "mock page: %s\n", setup.dump().c_str());
        return std::nullopt;
    }
    wa.app().control({{"stall", true}});
    bench::Stopwatch watch;
    wa.page("mockWa.ready()");
    const std::string done = "synchro terminée, " + std::to_string(kMessages) + " message(s) vus";
    while (!log_has(wa, done)) {
        if (watch.elapsed().wall > 600) {
            std::fprintf(stderr, "no end of read after 10 minutes\n%s", wa.capture_log().c_str());
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Read read;
    read.rate = kMessages / watch.elapsed().wall;
    read.stall_ms = wa.app().control({{"stall", false}}).value("ok", json(0.0)).get<double>();
    auto db = wa.db();
    auto stored = sql::query_int(db, "SELECT count(*) FROM messages").value_or(-1);
    if (stored != kMessages) {
        std::fprintf(stderr, "%s: stored %lld of %d messages\n", build.name.c_str(), static_cast<long long>(stored),
                     kMessages);
        return std::nullopt;
    }
    if (!ready_made) return read;

    wa.app().control({{"stall", true}});
    auto batches = wa.page("const total = " + std::to_string(kMessages) + ";" + kReadyMade, std::chrono::minutes(10));
    auto stall = wa.app().control({{"stall", false}});
    if (!batches.contains("ok")) {
        std::fprintf(stderr, "ready-made batches: %s\n", batches.dump().c_str());
        return std::nullopt;
    }
    read.ready_made_rate = kMessages / batches["ok"].get<double>();
    read.ready_made_stall_ms = stall.value("ok", json(0.0)).get<double>();
    return read;
}

int rounds_asked() {
    const char* text = std::getenv("QUILMERA_BENCH_ROUNDS");
    int rounds = text ? std::atoi(text) : 3;
    return rounds > 0 ? rounds : 3;
}

}  // namespace

int main() {
    auto now = now_unix();
    auto direct = bench::run_direct(bench::make_workload(now), now);
    double baseline_rate = bench::kWorkloadMessages / direct.wall;

    std::vector<Build> builds{{"this build", {}}};
    if (const char* baseline = std::getenv("QUILMERA_BASELINE_APP"); baseline && *baseline)
        builds.push_back({std::string("baseline ") + baseline, baseline});
    const int rounds = builds.size() > 1 ? rounds_asked() : 1;

    VirtualDisplay display;
    std::vector<std::vector<Read>> reads(builds.size());
    std::optional<Read> ready_made;
    for (int round = 0; round < rounds; ++round) {
        // A then B, then B then A: a machine that slows down or speeds up
        // during the run weighs on both alike.
        for (std::size_t k = 0; k < builds.size(); ++k) {
            std::size_t b = round % 2 == 0 ? k : builds.size() - 1 - k;
            bool with_ready_made = b == 0 && !ready_made;
            auto read = full_read(display, builds[b], with_ready_made);
            if (!read) return 1;
            if (with_ready_made) ready_made = read;
            reads[b].push_back(*read);
        }
    }

    std::printf("full read, %d chats x %d messages, in the real app; %d round(s)\n", kChats, kPerChat, rounds);
    std::vector<double> medians;
    for (std::size_t b = 0; b < builds.size(); ++b) {
        std::vector<double> rates, stalls;
        for (const auto& read : reads[b]) {
            rates.push_back(read.rate);
            stalls.push_back(read.stall_ms);
        }
        medians.push_back(bench::median(rates));
        std::printf("%s\n", builds[b].name.c_str());
        std::printf("  %-26s %9.0f messages/s (runs:", "end to end (page to disk)", medians.back());
        for (double rate : rates) std::printf(" %.0f", rate);
        std::printf(")\n");
        std::printf("  %-26s %9.3f   (target >= 0.6)\n", "ratio to direct SQL", medians.back() / baseline_rate);
        std::printf("  %-26s %9.1f ms (target < 50; runs:", "main loop's worst stall",
                    *std::max_element(stalls.begin(), stalls.end()));
        for (double stall : stalls) std::printf(" %.1f", stall);
        std::printf(")\n");
    }
    std::printf("%-28s %9.0f messages/s\n", "direct SQL (bench_ingest)", baseline_rate);
    if (builds.size() > 1) std::printf("%-28s %9.3f\n", "this build / baseline", medians[0] / medians[1]);
    std::printf("ready-made batches from the page to wa_ingest (no capture script), this build:\n");
    std::printf("%-28s %9.0f messages/s\n", "bridge and store", ready_made->ready_made_rate);
    std::printf("%-28s %9.1f ms\n", "main loop's worst stall", ready_made->ready_made_stall_ms);
    return 0;
}
