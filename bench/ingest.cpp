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
#include "wa/clock.hpp"
#include "wa/in_msg.hpp"
#include "wa/ingest.hpp"
#include "wa/schema.hpp"
#include "wa/sqlite.hpp"
#include "wa/store_access.hpp"
#include "wa/store_start.hpp"

#include "bench_support.hpp"

namespace quilmera {
namespace {

using bench::fresh_folder;
using bench::kWords;
using bench::Stopwatch;
using bench::Timing;

constexpr int kMessages = 100'000;
constexpr int kChats = 2'000;
constexpr int kBatch = 200;

struct Workload {
    std::vector<std::vector<InMsg>> batches;  // for the direct path
    std::vector<std::string> payloads;        // the same, as the page sends them
};

Workload make_workload(std::int64_t now) {
    std::mt19937 rng(42);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Workload w;
    for (int start = 0; start < kMessages; start += kBatch) {
        std::vector<InMsg> batch;
        json msgs = json::array();
        for (int i = start; i < start + kBatch; ++i) {
            InMsg m;
            int chat = pick(kChats);
            bool group = chat % 10 == 0;
            m.id = fmt::format("3EB0{:016X}", static_cast<unsigned long long>(i) * 2654435761ULL);
            m.chat_id = group ? fmt::format("1203630{:08}@g.us", chat) : fmt::format("336{:08}@c.us", chat);
            m.chat_name = fmt::format("Contact {}", chat);
            m.is_group = group;
            m.ts = now - (kMessages - i) * 20;  // the last ~23 days
            m.from_me = pick(3) == 0;
            m.sender = m.from_me ? "" : fmt::format("Personne {}", pick(50));
            m.kind = pick(20) == 0 ? "ptt" : "chat";
            int words = 3 + pick(25);
            for (int k = 0; k < words; ++k) m.body += std::string(k ? " " : "") + kWords[pick(std::size(kWords))];
            m.duration = m.kind == "ptt" ? 5 + pick(60) : 0;
            if (pick(8) == 0) m.quoted = "message cité";
            msgs.push_back({{"id", m.id}, {"chat_id", m.chat_id}, {"chat_name", m.chat_name},
                            {"is_group", m.is_group}, {"ts", m.ts}, {"from_me", m.from_me}, {"sender", m.sender},
                            {"kind", m.kind}, {"body", m.body}, {"duration", m.duration}, {"quoted", m.quoted}});
            batch.push_back(std::move(m));
        }
        w.batches.push_back(std::move(batch));
        w.payloads.push_back(dump_json(json{{"msgs", msgs}}));
    }
    return w;
}

// The same statements as the store runs, prepared once, no JSON, no dispatch.
Timing run_direct(const Workload& w, std::int64_t now) {
    auto folder = fresh_folder();
    auto db = sql::Db::open(folder / "suivi.db").value();
    if (!apply_schema(db)) throw std::runtime_error("schema");
    sqlite3* h = db.handle();
    auto prepare = [&](std::string_view text) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(h, text.data(), static_cast<int>(text.size()), &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(h));
        return s;
    };
    sqlite3_stmt* upsert = prepare(ingest_sql::kChatUpsert);
    sqlite3_stmt* lookup = prepare(ingest_sql::kLookUp);
    sqlite3_stmt* insert = prepare(ingest_sql::kInsert);
    sqlite3_stmt* fts_delete = prepare(fts_sql::kDelete);
    sqlite3_stmt* fts_insert = prepare(fts_sql::kInsert);
    auto text = [](sqlite3_stmt* s, int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    };
    auto done = [](sqlite3_stmt* s) {
        while (sqlite3_step(s) == SQLITE_ROW) {
        }
        sqlite3_reset(s);
    };

    Stopwatch watch;
    for (const auto& batch : w.batches) {
        sqlite3_exec(h, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
        for (const auto& m : batch) {
            text(upsert, 1, m.chat_id);
            text(upsert, 2, m.chat_name);
            sqlite3_bind_int64(upsert, 3, m.is_group);
            sqlite3_bind_int64(upsert, 4, m.ts);
            done(upsert);
            text(lookup, 1, m.id);
            bool exists = sqlite3_step(lookup) == SQLITE_ROW;
            sqlite3_reset(lookup);
            if (exists) continue;
            text(insert, 1, m.id);
            text(insert, 2, m.chat_id);
            sqlite3_bind_int64(insert, 3, m.ts);
            sqlite3_bind_int64(insert, 4, m.from_me);
            text(insert, 5, m.sender);
            text(insert, 6, m.kind);
            text(insert, 7, m.body);
            sqlite3_bind_int64(insert, 8, m.duration);
            text(insert, 9, m.quoted);
            sqlite3_bind_int64(insert, 10, m.ts < now - kAnalysisWindowSeconds);
            done(insert);
            auto n = sqlite3_last_insert_rowid(h);
            sqlite3_bind_int64(fts_delete, 1, n);
            done(fts_delete);
            sqlite3_bind_int64(fts_insert, 1, n);
            done(fts_insert);
        }
        if (sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error("commit");
    }
    Timing elapsed = watch.elapsed();
    for (auto* s : {upsert, lookup, insert, fts_delete, fts_insert}) sqlite3_finalize(s);
    std::filesystem::remove_all(folder);
    return elapsed;
}

struct DispatchRun {
    Timing time;
    std::uintmax_t db_bytes = 0;
    std::uintmax_t wal_bytes = 0;
};

// Page text -> parse -> admission and dispatch -> InMsg reader -> wa_ingest.
DispatchRun run_dispatch(const Workload& w) {
    auto folder = fresh_folder();
    HeadlessPlatform platform(folder);
    App app(platform);
    wire_core(app);
    auto store = start_store(app);
    if (!store) throw std::runtime_error("store did not start");

    std::int64_t stored = 0;
    Stopwatch watch;
    for (const auto& payload : w.payloads) {
        PageCall call;
        call.command = "wa_ingest";
        call.payload = parse_page_json(payload).value();
        call.caller = {"main", "whatsapp", "https://web.whatsapp.com/"};
        app.handle_page_call(call, [&](Result<json> r) {
            if (!r) throw std::runtime_error(r.error());
            stored += r->get<std::int64_t>();
        });
    }
    DispatchRun out;
    out.time = watch.elapsed();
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
    for (int r = 0; r < rounds; ++r) {
        auto d = run_direct(workload, now);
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
    std::printf("suivi.db after the run: %.1f MiB (WAL before checkpoint: %.1f MiB)\n",
                static_cast<double>(last.db_bytes) / (1 << 20), static_cast<double>(last.wal_bytes) / (1 << 20));
    return 0;
}
