/*
 * Builds one fixed ingest workload and replays it straight against SQLite, timing it.
 * make_workload turns a seeded generator into 500 batches of 200 messages, each kept twice: as
 * InMsg records for the direct path and as the JSON payload the page would send. run_direct opens
 * a new suivi.db, prepares the store's ingest and full-text statements once, and runs each batch
 * in its own transaction. It returns the total time and can also record each batch's milliseconds.
 */
#pragma once
// bench_ingest's workload and its direct path, shared with the capture
// benchmark in the real app (bench/capture_gui.cpp): 100,000 messages over
// 2,000 chats in batches of 200, and the store's SQL statements run straight
// on a fresh suivi.db, prepared once, no JSON, no dispatch.

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "common/json.hpp"
#include "wa/in_msg.hpp"
#include "wa/ingest.hpp"
#include "wa/schema.hpp"
#include "wa/sqlite.hpp"
#include "wa/store_access.hpp"

namespace quilmera::bench {

constexpr int kWorkloadMessages = 100'000;
constexpr int kWorkloadChats = 2'000;
constexpr int kWorkloadBatch = 200;

// batches[k] and payloads[k] hold the same 200 messages in the same order.
struct Workload {
    std::vector<std::vector<InMsg>> batches;  // for the direct path
    std::vector<std::string> payloads;        // the same, as the page sends them
};

inline Workload make_workload(std::int64_t now) {
    // A fixed seed gives the same workload on every run, so timings of two builds compare like for
    // like.
    std::mt19937 rng(42);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Workload w;
    for (int start = 0; start < kWorkloadMessages; start += kWorkloadBatch) {
        std::vector<InMsg> batch;
        json msgs = json::array();
        for (int i = start; i < start + kWorkloadBatch; ++i) {
            InMsg m;
            int chat = pick(kWorkloadChats);
            bool group = chat % 10 == 0;
            m.id = fmt::format("3EB0{:016X}", static_cast<unsigned long long>(i) * 2654435761ULL);
            m.chat_id = group ? fmt::format("1203630{:08}@g.us", chat) : fmt::format("336{:08}@c.us", chat);
            m.chat_name = fmt::format("Contact {}", chat);
            m.is_group = group;
            // Timestamps rise with the index: message 0 gets now - 2,000,000 and message 99,999
            // gets now - 20.
            m.ts = now - (kWorkloadMessages - i) * 20;  // the last ~23 days
            m.from_me = pick(3) == 0;
            m.sender = m.from_me ? "" : fmt::format("Personne {}", pick(50));
            m.kind = pick(20) == 0 ? "ptt" : "chat";
            // From 3 to 27 words per body.
            int words = 3 + pick(25);
            for (int k = 0; k < words; ++k) m.body += std::string(k ? " " : "") + kWords[pick(std::size(kWords))];
            m.duration = m.kind == "ptt" ? 5 + pick(60) : 0;
            if (pick(8) == 0) m.quoted = "message cité";
            // The payload keys match the InMsg fields one for one, so both paths see the same
            // data.
            msgs.push_back({{"id", m.id}, {"chat_id", m.chat_id}, {"chat_name", m.chat_name},
                            {"is_group", m.is_group}, {"ts", m.ts}, {"from_me", m.from_me}, {"sender", m.sender},
                            {"kind", m.kind}, {"body", m.body}, {"duration", m.duration}, {"quoted", m.quoted}});
            batch.push_back(std::move(m));
        }
        w.batches.push_back(std::move(batch));
        // Each payload is an object whose "msgs" member is that batch's array.
        w.payloads.push_back(dump_json(json{{"msgs", msgs}}));
    }
    return w;
}

// The same statements as the store runs, prepared once, no JSON, no dispatch.
// Each batch's wall time goes to `steps` when given.
inline Timing run_direct(const Workload& w, std::int64_t now, StepTimes* steps = nullptr) {
    // Each run works on a new folder, so no earlier messages or indexes affect the timing.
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
    sqlite3_stmt* fts_read = prepare(fts_sql::kRead);
    sqlite3_stmt* fts_insert = prepare(fts_sql::kInsert);
    // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on the message
    // staying alive after the call.
    auto text = [](sqlite3_stmt* s, int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    };
    // Steps through any rows, then resets so the statement can be bound again for the next
    // message.
    auto done = [](sqlite3_stmt* s) {
        while (sqlite3_step(s) == SQLITE_ROW) {
        }
        sqlite3_reset(s);
    };

    Stopwatch watch;
    for (const auto& batch : w.batches) {
        auto batch_start = std::chrono::steady_clock::now();
        // One transaction per batch, so the 200 messages are committed together.
        sqlite3_exec(h, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
        for (const auto& m : batch) {
            text(upsert, 1, m.chat_id);
            text(upsert, 2, m.chat_name);
            sqlite3_bind_int64(upsert, 3, m.is_group);
            sqlite3_bind_int64(upsert, 4, m.ts);
            done(upsert);
            text(lookup, 1, m.id);
            // An id already in the table skips the insert and its full-text rows; on a new file
            // that happens only when an id repeats.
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
            // Messages older than the analysis window are flagged 1 when inserted, the rest 0.
            sqlite3_bind_int64(insert, 10, m.ts < now - kAnalysisWindowSeconds);
            done(insert);
            // The rowid of the message just inserted keys its full-text entry.
            auto n = sqlite3_last_insert_rowid(h);
            // Any entry for that rowid is removed first, then the four columns read back are bound
            // as parameters 1 to 4 of the full-text insert.
            sqlite3_bind_int64(fts_delete, 1, n);
            done(fts_delete);
            sqlite3_bind_int64(fts_read, 1, n);
            if (sqlite3_step(fts_read) == SQLITE_ROW) {
                for (int c = 0; c < 4; ++c) sqlite3_bind_value(fts_insert, c + 1, sqlite3_column_value(fts_read, c));
                done(fts_insert);
            }
            // fts_read is reset only after the insert has run with its values.
            sqlite3_reset(fts_read);
        }
        if (sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error("commit");
        // Batch time includes the commit.
        if (steps) steps->add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - batch_start).count());
    }
    // Elapsed time is taken before finalizing and removing the folder, so cleanup is not counted.
    Timing elapsed = watch.elapsed();
    for (auto* s : {upsert, lookup, insert, fts_delete, fts_read, fts_insert}) sqlite3_finalize(s);
    std::filesystem::remove_all(folder);
    return elapsed;
}

}  // namespace quilmera::bench
