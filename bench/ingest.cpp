// Capture throughput: 100,000 messages over 2,000 chats in batches of 200,
// stored once through the real path (JSON text parsed, admission, dispatch,
// InMsg reader, wa_ingest) and once by running the same SQL statements
// directly on a fresh suivi.db, in the same run. Prints messages per second
// for both, their ratio, and the size of suivi.db afterwards.
//
//   build/bench_ingest [--rounds N]   (best of N rounds, default 3)

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/json.hpp"
#include "main/app.hpp"
#include "platform/headless/headless_platform.hpp"
#include "startup/startup.hpp"
#include "wa/checkpoints.hpp"
#include "wa/clock.hpp"
#include "wa/in_msg.hpp"
#include "wa/ingest.hpp"
#include "wa/schema.hpp"
#include "wa/sqlite.hpp"
#include "wa/store_access.hpp"
#include "wa/store_start.hpp"

#include "bench_support.hpp"
#include "ingest_workload.hpp"

namespace quilmera {
namespace {

using bench::fresh_folder;
using bench::kWords;
using bench::StepTimes;
using bench::Stopwatch;
using bench::Timing;

using bench::make_workload;
using bench::run_direct;
using bench::Workload;

constexpr int kMessages = bench::kWorkloadMessages;
constexpr int kChats = bench::kWorkloadChats;
constexpr int kBatch = bench::kWorkloadBatch;

struct DispatchRun {
    Timing time;
    std::uintmax_t db_bytes = 0;
    std::uintmax_t wal_bytes = 0;
    StepTimes calls;              // one wa_ingest call each
    std::int64_t checkpoints = 0;  // run by the store's checkpoint thread
};

// Page text -> parse -> admission and dispatch -> InMsg reader -> wa_ingest.
DispatchRun run_dispatch(const Workload& w) {
    DispatchRun out;
    auto folder = fresh_folder();
    HeadlessPlatform platform(folder);
    App app(platform);
    wire_core(app);
    auto store = start_store(app);
    if (!store) throw std::runtime_error("store did not start");
    start_checkpoint_thread(app, store->checkpoints);

    std::int64_t stored = 0;
    Stopwatch watch;
    for (const auto& payload : w.payloads) {
        Stopwatch step;
        PageCall call;
        call.command = "wa_ingest";
        call.payload = parse_page_json(payload).value();
        call.caller = {"main", "whatsapp", "https://web.whatsapp.com/"};
        app.handle_page_call(call, [&](Result<json> r) {
            if (!r) throw std::runtime_error(r.error());
            stored += r->get<std::int64_t>();
        });
        out.calls.add(step.elapsed().wall * 1000);
        platform.main_queue().drain();
    }
    out.time = watch.elapsed();
    out.checkpoints = store->checkpoints->done();
    if (stored != kMessages) throw std::runtime_error(fmt::format("stored {} messages", stored));

    auto dir = store_dir(folder);
    out.wal_bytes = std::filesystem::file_size(dir / "suivi.db-wal");
    (void)store->wa->db.lock()->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    out.db_bytes = std::filesystem::file_size(dir / "suivi.db");
    app.set_wa(nullptr);
    store.reset();
    std::filesystem::remove_all(folder);
    return out;
}

}  // namespace
}  // namespace quilmera

int main(int argc, char** argv) {
    using namespace quilmera;
    int rounds = 3;
    if (argc == 3 && std::string(argv[1]) == "--rounds") rounds = std::max(1, std::atoi(argv[2]));

    auto now = now_unix();
    auto workload = make_workload(now);
    // Rounds alternate the two paths; the best of each is kept.
    Timing direct{1e9, 1e9}, dispatch{1e9, 1e9};
    DispatchRun last;
    bench::StepTimes direct_batches;  // of the last round
    for (int r = 0; r < rounds; ++r) {
        direct_batches = {};
        auto d = run_direct(workload, now, &direct_batches);
        last = run_dispatch(workload);
        direct = {std::min(direct.wall, d.wall), std::min(direct.cpu, d.cpu)};
        dispatch = {std::min(dispatch.wall, last.time.wall), std::min(dispatch.cpu, last.time.cpu)};
    }
    auto rate = [](double seconds) { return kMessages / seconds; };
    std::printf("messages: %d over %d chats, batches of %d, best of %d round(s)\n", kMessages, kChats, kBatch, rounds);
    std::printf("%-22s %10s %10s\n", "", "wall", "CPU");
    std::printf("%-22s %7.0f/s %7.0f/s\n", "direct SQL", rate(direct.wall), rate(direct.cpu));
    std::printf("%-22s %7.0f/s %7.0f/s\n", "decode and dispatch", rate(dispatch.wall), rate(dispatch.cpu));
    std::printf("%-22s %9.3f %9.3f   (target >= 0.8)\n", "ratio dispatch/direct", direct.wall / dispatch.wall,
                direct.cpu / dispatch.cpu);
    std::printf("last round, wall time per batch of %d:\n", kBatch);
    direct_batches.print("direct SQL");
    last.calls.print("wa_ingest call");
    std::printf("checkpoints of the log, on their own thread: %lld\n", static_cast<long long>(last.checkpoints));
    std::printf("suivi.db after the run: %.1f MiB (WAL before checkpoint: %.1f MiB)\n",
                static_cast<double>(last.db_bytes) / (1 << 20), static_cast<double>(last.wal_bytes) / (1 << 20));
    return 0;
}
