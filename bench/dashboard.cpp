// The follow-up view's dashboard on a large store: 1,000,000 messages over
// 730 days and 2,000 chats (one of them holding 50,000 messages), with a
// summary row per day and a few hundred follow-up items.
//
// Times, in the same run:
// - `wa_dashboard` through the command path for a recent day and an old day
//   (median of many calls), with the two local-day reads it uses;
// - the defining full-scan texts of those two reads, as the reference, and
//   the ratio of the two;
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
#include "wa/text.hpp"

#include "bench_support.hpp"

namespace quilmera {
namespace {

constexpr int kDays = 730;
constexpr int kChats = 2'000;
constexpr int kBigChatMessages = 50'000;
const std::string kBigChat = "33611111111@c.us";

using bench::fresh_folder;
using bench::kWords;
using bench::Stopwatch;
using bench::Timing;
using Clock = std::chrono::steady_clock;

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

void check(const Result<void>& result) {
    if (!result) throw std::runtime_error(result.error());
}

std::string chat_id(int chat) {
    return chat == 0 ? kBigChat : chat % 10 == 0 ? fmt::format("1203630{:08}@g.us", chat) : fmt::format("336{:08}@c.us", chat);
}

// Messages in time order, as the capture stores them; the newest are still
// waiting for the analysis and a few voice notes for their transcription.
void fill_store(sql::Db& db, int messages, std::int64_t now) {
    std::mt19937 rng(730);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };

    check(db.exec("BEGIN"));
    {
        auto chats = db.prepare("INSERT INTO chats(id, nom, groupe, dernier) VALUES(?1, ?2, ?3, ?4)").value();
        for (int chat = 0; chat < kChats; ++chat) {
            chats.reset();
            check(chats.bind_all(chat_id(chat), fmt::format("Contact {}", chat), chat % 10 == 0, now));
            check(chats.run());
        }
    }
    auto insert = db.prepare(
        "INSERT INTO messages(id, chat_id, ts, moi, de, type, texte, duree, cite, audio_etat, analyse) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)").value();
    std::int64_t first = now - static_cast<std::int64_t>(kDays) * 86400;
    double step = static_cast<double>(kDays) * 86400 / messages;
    int big_every = std::max(1, messages / kBigChatMessages);
    for (int i = 0; i < messages; ++i) {
        if (i > 0 && i % 50'000 == 0) {
            check(db.exec("COMMIT"));
            check(db.exec("BEGIN"));
        }
        int chat = i % big_every == 0 ? 0 : 1 + pick(kChats - 1);
        bool voice = pick(15) == 0;
        bool moi = pick(3) == 0;
        std::string text;
        for (int k = 0, words = 3 + pick(20); k < words; ++k) text += std::string(k ? " " : "") + kWords[pick(std::size(kWords))];
        bool recent = i >= messages - 300;
        insert.reset();
        check(insert.bind_all(fmt::format("3EB0{:016X}", static_cast<unsigned long long>(i) * 2654435761ULL),
                              chat_id(chat), first + static_cast<std::int64_t>(i * step), moi,
                              moi ? std::string() : fmt::format("Personne {}", pick(50)), voice ? "ptt" : "chat",
                              voice ? std::string() : text, voice ? 5 + pick(60) : 0,
                              pick(8) == 0 ? "message cité" : "",
                              voice ? (recent ? "file" : "fait") : "", recent ? 0 : 1));
        if (!voice) check(insert.bind(10, nullptr));
        check(insert.run());
    }
    // A summary per day with one line per conversation, and the items.
    auto report = db.prepare("INSERT INTO rapports(jour, resume, conversations, maj) VALUES(?1, ?2, ?3, ?4)").value();
    for (int d = 0; d <= kDays; ++d) {
        json conversations = json::array();
        for (int k = 0; k < 25; ++k)
            conversations.push_back({{"chat_id", chat_id(pick(kChats))}, {"nom", "Contact"}, {"resume", "Devis envoyé, réponse attendue."}});
        report.reset();
        check(report.bind_all(day_of_ts(first + d * 86400), R"({"essentiel":"Journée chargée","sujets":[]})",
                              dump_json(conversations), now));
        check(report.run());
    }
    auto item = db.prepare(
        "INSERT INTO suivis(type, chat_id, contact, quoi, echeance, priorite, cree, fait, fait_le, depuis) "
        "VALUES(?1, ?2, 'Contact', 'Relancer le devis', ?3, 'normale', ?4, ?5, ?6, ?7)").value();
    for (int k = 0; k < 400; ++k) {
        bool open = k % 8 == 0;
        item.reset();
        check(item.bind_all(k % 2 ? "relance" : "a_repondre", chat_id(pick(kChats)), day_of_ts(now + (k % 20 - 10) * 86400),
                            now - k * 3600, open ? 0 : 1, now - k * 3600, day_of_ts(now - k * 3600)));
        if (open) check(item.bind(6, nullptr));
        check(item.run());
    }
    check(db.exec("COMMIT"));
}

}  // namespace
}  // namespace quilmera

int main(int argc, char** argv) {
    using namespace quilmera;
    int messages = 1'000'000;
    int runs = 31;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--messages") messages = std::max(kBigChatMessages, std::atoi(argv[i + 1]));
        else if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    }

    auto folder = fresh_folder();
    ::setenv("HOME", folder.c_str(), 1);
    HeadlessPlatform platform(folder);
    App app(platform);
    wire_core(app);
    auto store = start_store(app);
    if (!store) throw std::runtime_error("store did not start");
    Wa& wa = *store->wa;

    auto now = now_unix();
    auto build_start = Clock::now();
    fill_store(*wa.db.lock(), messages, now);
    (void)wa.db.lock()->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    double build_s = std::chrono::duration<double>(Clock::now() - build_start).count();
    auto db_bytes = std::filesystem::file_size(store_dir(folder) / "suivi.db");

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

    std::printf("store: %d messages over %d days and %d chats, suivi.db %.0f MiB, built in %.0f s\n", messages, kDays,
                kChats, static_cast<double>(db_bytes) / (1 << 20), build_s);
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

    auto export_time = median_of(5, [&] { export_chat(wa, kBigChat); });
    std::printf("Markdown export of one chat of %d messages: %.0f ms wall, %.0f ms CPU (median of 5), %.1f MiB\n",
                kBigChatMessages, ms(export_time.wall), ms(export_time.cpu),
                static_cast<double>(std::filesystem::file_size(store_dir(folder) / "texte" /
                                                               export_file_name("Contact 0", kBigChat))) /
                    (1 << 20));
    const std::string one_slice = fmt::format(
        "SELECT {} FROM messages m LEFT JOIN chats c ON c.id=m.chat_id WHERE m.chat_id=?1 ORDER BY m.ts, m.n LIMIT 2000",
        kMsgRowColumns);
    auto slice_time = median_of(5, [&] { (void)load_msg_rows(*wa.db.lock(), one_slice, kBigChat); });
    std::printf("  the export holds the database lock per slice of 2,000 messages: %.1f ms wall, %.1f ms CPU\n",
                ms(slice_time.wall), ms(slice_time.cpu));

    app.set_wa(nullptr);
    store.reset();
    std::filesystem::remove_all(folder);
    return 0;
}
