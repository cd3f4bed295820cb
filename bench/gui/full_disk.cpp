// The store's disk runs full while the application runs, in the real app
// against the mock WhatsApp page, the store on a small file system of its
// own (a tmpfs: run as root). While the disk has no byte left, the page
// brings live messages of 2,000 characters, edits of three-day-old messages
// (which no pass reads back) and a voice note. The disk stays full for a
// while, so that the retries are at their longest pause; then it has room
// again, and nothing else happens: no restart, no new message, no clock
// moved.
// Measured: what was fired, what the store took while full, what it holds
// at the end; the seconds from room coming back to the last message stored
// and to the voice note linked to its file; and at the end the store's
// integrity check, its full-text index (each message indexed once) and the
// conversation's Markdown copy (every message in it).
//
//   build/bench_gui_full_disk [rounds, default 3] [seconds full, default 60]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "side_by_side.hpp"
#include "support/display.hpp"
#include "support/mock_whatsapp.hpp"
#include "support/small_disk.hpp"

using namespace quilmera;
using namespace quilmera::test;
using namespace quilmera::bench;

namespace {

constexpr std::uintmax_t kDiskBytes = 16 << 20;
constexpr int kLive = 300;
constexpr int kEdits = 10;
constexpr auto kLimit = std::chrono::seconds(180);

const std::string kChat = "33600000001@c.us";

std::int64_t count_of(sql::Db& db, const std::string& sql) { return sql::query_int(db, sql).value_or(-1); }

struct Counts {
    std::int64_t live = 0, edits = 0, note_row = 0, note_linked = 0;
    std::int64_t all() const { return live + edits + note_row; }
};

Counts counts(const MockWhatsApp& wa) {
    auto db = wa.db();
    return {count_of(db, "SELECT count(*) FROM messages WHERE id LIKE '%_live%'"),
            count_of(db, "SELECT count(*) FROM messages WHERE texte LIKE '%corrigé'"),
            count_of(db, "SELECT count(*) FROM messages WHERE id LIKE '%_note'"),
            count_of(db, "SELECT count(*) FROM messages WHERE id LIKE '%_note' AND audio IS NOT NULL "
                         "AND audio_etat IN ('file', 'fait')")};
}

// Seconds since it was made.
class Seconds {
public:
    double elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

struct Round {
    int fired = 0;
    std::int64_t stored_while_full = 0;
    std::int64_t stored_at_end = 0;
    double messages_s = 0;  // room back to the last message stored
    double note_s = 0;      // room back to the note linked to its file
    bool whole = false;     // integrity check, one index entry per message
};

// Ends the round, the application and its disk with it.
[[noreturn]] void fail(const MockWhatsApp& wa, const std::string& what) {
    throw std::runtime_error(what + "\n" + wa.capture_log());
}

Round measure(const VirtualDisplay& display, int full_seconds) {
    MockWhatsApp wa(display, {}, kDiskBytes);
    auto first = wa.page("const W = mockWa, now = Math.floor(Date.now() / 1000), A = '" + kChat + R"(';
        W.chat(A, {t: now - 3600, formattedTitle: 'Élodie'});
        for (let i = 0; i < )" + std::to_string(kEdits) + R"(; i++)
          W.msg(A, 'ancien' + i, {type: 'chat', t: now - 3 * 86400 + i, body: 'avant correction'});
        W.fill(A, 'A', 5, now - 7200, 60);
        W.ready();)");
    if (!first.contains("ok")) fail(wa, "page: " + first.dump());
    if (!wa.wait_log("synchro : " + std::to_string(kEdits + 5) + " message(s)")) fail(wa, "no first read");

    wa.store_disk()->fill();
    Round round;
    round.fired = kLive + kEdits + 1;
    auto fired = wa.page("const W = mockWa, now = Math.floor(Date.now() / 1000), A = '" + kChat + R"(';
        for (let i = 0; i < )" + std::to_string(kLive) + R"(; i++)
          W.emit('chat.new_message', W.msg(A, 'live' + i, {type: 'chat', t: now, body: String(i).padEnd(2000, 'é')}));
        for (let i = 0; i < )" + std::to_string(kEdits) + R"(; i++) {
          const old = W.msg(A, 'ancien' + i, {type: 'chat', t: now - 3 * 86400 + i, body: 'é'.repeat(2000) + 'corrigé'});
          W.emit('chat.msg_edited', {msg: old});
        }
        const note = W.msg(A, 'note', {type: 'ptt', t: now, duration: 1});
        W.media(W.messageId(A, 'note'), '/note.ogg');
        W.emit('chat.new_message', note);)");
    if (!fired.contains("ok")) fail(wa, "page: " + fired.dump());

    // Every record is stored or waits in memory; then the disk stays full.
    auto waiting = [&] {
        auto answer = wa.shell_call("wa_dashboard", json::object());
        if (!answer.contains("ok")) fail(wa, "wa_dashboard: " + answer.dump());
        return answer["ok"]["stats"].value("non_enregistres", std::int64_t{0});
    };
    Seconds full;
    while (counts(wa).all() + waiting() < round.fired) {
        if (full.elapsed() > 60) fail(wa, "the fired records were neither stored nor held");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::seconds(full_seconds) - std::chrono::duration<double>(full.elapsed()));
    round.stored_while_full = counts(wa).all();

    wa.store_disk()->free_space();
    Seconds room;
    std::optional<double> messages, note;
    while (!messages || !note) {
        auto now = counts(wa);
        if (!messages && now.live == kLive && now.edits == kEdits && now.note_row == 1) messages = room.elapsed();
        if (!note && now.note_linked == 1) note = room.elapsed();
        if (room.elapsed() > kLimit.count()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    round.messages_s = messages.value_or(NAN);
    round.note_s = note.value_or(NAN);
    round.stored_at_end = counts(wa).all();
    // The conversation's Markdown copy shows every message of it.
    const auto copy = wa.store_dir() / "texte" / "Élodie (000001).md";
    auto copied = [&] {
        auto db = wa.db();
        auto count = count_of(db, "SELECT count(*) FROM messages WHERE chat_id='" + kChat + "'");
        std::error_code missing;
        return std::filesystem::exists(copy, missing) &&
               read_file(copy).find(" · " + std::to_string(count) + " message(s)\n") != std::string::npos;
    };
    while (!copied() && room.elapsed() < kLimit.count()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto db = wa.db();
    auto check = sql::read_text_column(db, "PRAGMA integrity_check");
    round.whole = check == std::vector<std::string>{"ok"} && copied() &&
                  count_of(db, "SELECT count(*) FROM messages") == count_of(db, "SELECT count(*) FROM fts");
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto why = small_disks_unavailable(); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    int full_seconds = argc > 2 ? std::max(0, std::atoi(argv[2])) : 60;
    VirtualDisplay display;
    std::vector<Round> done;
    try {
        for (int i = 0; i < rounds; ++i) done.push_back(measure(display, full_seconds));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s", failure.what());
        return 1;
    }

    std::printf("store on a %llu MiB tmpfs, full for %d s; %d round(s)\n",
                static_cast<unsigned long long>(kDiskBytes >> 20), full_seconds, rounds);
    std::printf("%-8s %6s %12s %8s %14s %12s %6s\n", "round", "fired", "while full", "at end", "messages (s)",
                "note (s)", "whole");
    std::vector<double> messages, notes;
    for (std::size_t i = 0; i < done.size(); ++i) {
        const auto& r = done[i];
        std::printf("%-8zu %6d %12lld %8lld %14.1f %12.1f %6s\n", i + 1, r.fired,
                    static_cast<long long>(r.stored_while_full), static_cast<long long>(r.stored_at_end),
                    r.messages_s, r.note_s, r.whole ? "oui" : "NON");
        messages.push_back(r.messages_s);
        notes.push_back(r.note_s);
    }
    std::printf("median: last message stored %.1f s, note linked %.1f s after room came back (worst %.1f, %.1f)\n",
                median(messages), median(notes), worst(messages), worst(notes));
    return 0;
}
