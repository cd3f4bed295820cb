// The follow-up view's dashboard on a large store: 1,000,000 messages over
// 730 days and 2,000 chats (one of them holding 50,000 messages), with a
// summary row per day and a few hundred follow-up items.
//
// Times, in the same run:
// - `wa_dashboard` through the command path for a recent day and an old day
//   (median of many calls), with the two local-day reads it uses;
// - the defining full-scan texts of those two reads, as the reference, and
//   the ratio of the two;
// - `wa_dashboard` for the old day with a message stored before each call
//   (as while the capture runs);
// - the Markdown export of the 50,000-message chat.
//
//   build/bench_dashboard [--messages N] [--runs N]

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/json.hpp"
#include "main/app.hpp"
#include "platform/headless/headless_platform.hpp"
#include "startup/startup.hpp"
#include "wa/clock.hpp"
#include "wa/dashboard_queries.hpp"
#include "wa/markdown_export.hpp"
#include "wa/msg_row.hpp"
#include "wa/sqlite.hpp"
#include "wa/store_start.hpp"
#include "wa/ingest.hpp"
#include "wa/text.hpp"

#include "bench_support.hpp"
#include "large_store.hpp"

namespace quilmera {
namespace {

using bench::fresh_folder;
using bench::kBigChat;
using bench::Stopwatch;
using bench::Timing;

// Median wall and CPU time of `runs` calls.
Timing median_of(int runs, const std::function<void()>& body) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        Stopwatch watch;
        body();
        auto elapsed = watch.elapsed();
        wall.push_back(elapsed.wall);
        cpu.push_back(elapsed.cpu);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    return {median(wall), median(cpu)};
}

double ms(double seconds) { return seconds * 1e3; }

}  // namespace
}  // namespace quilmera

int main(int argc, char** argv) {
    using namespace quilmera;
    bench::StoreShape shape;
    int runs = 31;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--messages") shape.messages = std::max(shape.big_chat_messages, std::atoi(argv[i + 1]));
        else if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    }

    auto folder = fresh_folder();
    ::setenv("HOME", folder.c_str(), 1);
    auto now = now_unix();
    double build_s = bench::make_large_store(store_dir(folder), shape, now);
    auto db_bytes = std::filesystem::file_size(store_dir(folder) / "suivi.db");
    HeadlessPlatform platform(folder);
    App app(platform);
    wire_core(app);
    auto store = start_store(app);
    if (!store) throw std::runtime_error("store did not start");
    Wa& wa = *store->wa;

    std::string recent = day_of_ts(now);
    std::string old = day_of_ts(now - 700 * 86400);

    auto dashboard = [&](const std::string& day) {
        PageCall call;
        call.command = "wa_dashboard";
        call.payload = json{{"day", day}};
        call.caller = {"main", "shell", "quilmera://localhost/index.html"};
        app.handle_page_call(call, [&](Result<json> r) {
            if (!r) throw std::runtime_error(r.error());
            if ((*r)["chats"].empty() || (*r)["days"].size() != 90) throw std::runtime_error("unexpected dashboard");
        });
    };
    auto fast_reads = [&](const std::string& day) {
        auto db = wa.db.lock();
        (void)recent_days(*db);
        (void)day_chats(*db, day);
    };
    auto reference_reads = [&](const std::string& day) {
        auto db = wa.db.lock();
        auto days = recent_days_by_scan(*db);
        auto chats = day_chats_by_scan(*db, day);
        if (days != recent_days(*db) || chats != day_chats(*db, day)) throw std::runtime_error("the reads differ");
    };
    auto reference_only = [&](const std::string& day) {
        auto db = wa.db.lock();
        (void)recent_days_by_scan(*db);
        (void)day_chats_by_scan(*db, day);
    };

    std::printf("store: %d messages over %d days and %d chats, suivi.db %.0f MiB, built in %.0f s\n", shape.messages,
                shape.days, shape.chats, static_cast<double>(db_bytes) / (1 << 20), build_s);
    std::printf("medians of %d runs (reference: of %d)   wall ms   CPU ms\n", runs, std::max(3, runs / 6));
    for (const auto& [label, day] : {std::pair{"recent day", recent}, std::pair{"old day", old}}) {
        reference_reads(day);  // the same rows, checked once; warms the cache
        auto whole = median_of(runs, [&] { dashboard(day); });
        auto fast = median_of(runs, [&] { fast_reads(day); });
        auto reference = median_of(std::max(3, runs / 6), [&] { reference_only(day); });
        std::printf("%s %s\n", label, day.c_str());
        std::printf("  wa_dashboard (whole object)          %8.2f %8.2f   (target < 20 ms)\n", ms(whole.wall), ms(whole.cpu));
        std::printf("  day list + day's chats, index walks  %8.2f %8.2f\n", ms(fast.wall), ms(fast.cpu));
        std::printf("  day list + day's chats, full scans   %8.2f %8.2f\n", ms(reference.wall), ms(reference.cpu));
        std::printf("  ratio full scans / index walks       %8.1f %8.1f\n", reference.wall / fast.wall,
                    reference.cpu / fast.cpu);
    }
    // While the capture runs: a message stored before each call.
    int stored = 0;
    auto after_a_message = median_of(runs, [&] {
        InMsg msg;
        msg.id = fmt::format("bench{}", stored++);
        msg.chat_id = bench::large_store_chat_id(7);
        msg.ts = now_unix();
        msg.body = "Nouveau message";
        if (!store_batch(wa, {msg}, now_unix())) throw std::runtime_error("store_batch");
        dashboard(old);
    });
    std::printf("old day, a message stored before each call (storing included)\n");
    std::printf("  wa_dashboard (whole object)          %8.2f %8.2f   (target < 20 ms)\n", ms(after_a_message.wall),
                ms(after_a_message.cpu));

    auto export_time = median_of(5, [&] { export_chat(wa, kBigChat); });
    std::printf("Markdown export of one chat of %d messages: %.0f ms wall, %.0f ms CPU (median of 5), %.1f MiB\n",
                shape.big_chat_messages, ms(export_time.wall), ms(export_time.cpu),
                static_cast<double>(std::filesystem::file_size(store_dir(folder) / "texte" /
                                                               export_file_name("Contact 0", kBigChat))) /
                    (1 << 20));
    app.set_wa(nullptr);
    store.reset();
    std::filesystem::remove_all(folder);
    return 0;
}
