// The capture when the disk that holds the store runs full, in the real app
// against the mock WhatsApp page (support/mock_whatsapp.hpp), the store on
// a small file system of its own: nothing the store refused is lost, and the
// follow-up view says that messages wait.

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "support/mock_whatsapp.hpp"
#include "support/small_disk.hpp"
#include "support/wait.hpp"

namespace quilmera {
namespace {

using test::eventually;
using test::MockWhatsApp;
using test::VirtualDisplay;

constexpr std::uintmax_t kDiskBytes = 16 << 20;

std::string msg_id(const std::string& chat, const std::string& key) { return "false_" + chat + "_" + key; }

std::int64_t count_of(sql::Db& db, const std::string& where) {
    return sql::query_int(db, "SELECT count(*) FROM messages WHERE " + where).value_or(-1);
}

std::string column_of(sql::Db& db, const std::string& column, const std::string& id) {
    auto rows = sql::read_text_column(
        db, "SELECT coalesce(CAST(" + column + " AS TEXT), '<null>') FROM messages WHERE id=?1", id);
    return rows.empty() ? "<absent>" : rows[0];
}

// After the first full read the application is closed for an hour. Eight
// long messages come meanwhile in one chat, and a short, newer one in
// another; the application starts with its store on a disk that has room
// for the short one only. Closed again before the disk has room, it reads
// the long ones at its next start: the pass that could not store them did
// not count as complete, so the next one reads from where the last complete
// one started, not from 15 minutes before the short message. Once there is
// room they are stored without a restart, and a start after that finds
// them all and completes its pass.
TEST(FullDiskGui, APassPartlyRefusedIsReadAgainAtTheNextStart) {
    QUILMERA_NEED_SMALL_DISKS();
    VirtualDisplay display;
    MockWhatsApp wa(display);
    const std::string kept = R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), A = '33600000001@c.us', B = '33600000002@c.us';)";
    auto first = wa.page(kept + R"(
        W.chat(A, {t: now - 7200 + 240, formattedTitle: 'Long'});
        W.fill(A, 'A', 5, now - 7200, 60);
        W.chat(B, {t: now - 7000 + 240, formattedTitle: 'Court'});
        W.fill(B, 'B', 5, now - 7000, 60);
        W.ready();)");
    ASSERT_TRUE(first.contains("ok")) << first;
    ASSERT_TRUE(wa.wait_log("synchro : 10 message(s)")) << wa.capture_log();

    test::SmallDisk* disk = nullptr;
    wa.restart(display, [&] {
        wa.age_store(3600);
        disk = &wa.store_on_small_disk(kDiskBytes);
    });
    disk->fill(128 << 10);
    const std::string meanwhile = kept + R"(
        W.chat(A, {t: now - 1800 + 7, formattedTitle: 'Long'});
        W.fill(A, 'A', 5, now - 3600 - 7200, 60);
        for (let i = 0; i < 8; i++) W.msg(A, 'long' + i, {type: 'chat', t: now - 1800 + i, body: 'é'.repeat(20000)});
        W.chat(B, {t: now - 60, formattedTitle: 'Court'});
        W.fill(B, 'B', 5, now - 3600 - 7000, 60);
        W.msg(B, 'short', {type: 'chat', t: now - 60, body: 'court'});
        W.ready();)";
    auto second = wa.page(meanwhile);
    ASSERT_TRUE(second.contains("ok")) << second;
    ASSERT_TRUE(wa.wait_log("synchro : ", 2)) << wa.capture_log();
    EXPECT_TRUE(wa.wait_log("ingest: database or disk is full")) << wa.capture_log();
    {
        auto db = wa.db();
        ASSERT_EQ(column_of(db, "texte", msg_id("33600000002@c.us", "short")), "court");
        ASSERT_EQ(count_of(db, "id LIKE '%_long%'"), 0);
    }

    wa.restart(display);
    auto third = wa.page(meanwhile);
    ASSERT_TRUE(third.contains("ok")) << third;
    ASSERT_TRUE(wa.wait_log("synchro : ", 3)) << wa.capture_log();

    disk->free_space();
    const auto long_ones = "id LIKE '%_long%' AND length(texte) = 20000";
    ASSERT_TRUE(eventually([&] {
        auto db = wa.db();
        return count_of(db, long_ones) == 8;
    }, std::chrono::seconds(60))) << wa.capture_log();

    wa.restart(display);
    auto fourth = wa.page(meanwhile);
    ASSERT_TRUE(fourth.contains("ok")) << fourth;
    ASSERT_TRUE(wa.wait_log("synchro : ", 4)) << wa.capture_log();
    auto db = wa.db();
    EXPECT_EQ(count_of(db, long_ones), 8);
    EXPECT_EQ(count_of(db, "texte = 'court'"), 1);
    EXPECT_EQ(sql::read_text_column(db, "SELECT valeur FROM meta WHERE cle='historiques_a_reprendre'"),
              std::vector<std::string>{"[]"});
}

// The disk runs full while the application runs: live messages, an edit
// of a three-day-old message (which no pass reads back) and a voice note
// come meanwhile. The follow-up view says that messages wait; once there is
// room they are stored without a restart, the view says so no longer, and
// the voice note, which the page tries again after its pause, is
// transcribed. The page's clock stands still meanwhile: the note is tried
// once while its message waits, and once after, whatever the machine's
// load, so that each failure gives exactly one line.
TEST(FullDiskGui, WhatComesWhileTheDiskIsFullIsStoredOnceThereIsRoom) {
    QUILMERA_NEED_SMALL_DISKS();
    VirtualDisplay display;
    MockWhatsApp wa(display, {}, kDiskBytes);
    const std::string A = "33600000001@c.us";
    auto first = wa.page(R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), A = '33600000001@c.us';
        W.chat(A, {t: now - 3600, formattedTitle: 'Élodie'});
        W.msg(A, 'ancien', {type: 'chat', t: now - 3 * 86400, body: 'avant correction'});
        W.fill(A, 'A', 5, now - 7200, 60);
        W.ready();)");
    ASSERT_TRUE(first.contains("ok")) << first;
    ASSERT_TRUE(wa.wait_log("synchro : 6 message(s)")) << wa.capture_log();

    ASSERT_TRUE(wa.app().hold_clock("whatsapp").contains("ok"));
    wa.store_disk()->fill();
    auto live = wa.page(R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), A = '33600000001@c.us';
        for (let i = 0; i < 24; i++)
          W.emit('chat.new_message', W.msg(A, 'live' + i, {type: 'chat', t: now, body: 'é'.repeat(20000 - 3) + i}));
        const old = W.msg(A, 'ancien', {type: 'chat', t: now - 3 * 86400, body: 'é'.repeat(20000 - 7) + 'corrigé'});
        W.emit('chat.msg_edited', {msg: old});
        // Its message is larger than a live one: room that a refused live
        // message left could not take it.
        const note = W.msg(A, 'note', {type: 'ptt', t: now, duration: 1, notifyName: 'é'.repeat(40000)});
        W.media(W.messageId(A, 'note'), '/note.ogg');
        W.emit('chat.new_message', note);)");
    ASSERT_TRUE(live.contains("ok")) << live;
    auto status = [&] { return wa.app().eval("shell", "return document.getElementById('sv-status').textContent")["ok"].get<std::string>(); };
    ASSERT_TRUE(eventually([&] { return status().find(" pas encore enregistrés (le disque est plein)") !=
                                        std::string::npos; }))
        << status();
    {
        auto db = wa.db();
        EXPECT_LT(count_of(db, "id LIKE '%_live%'"), 24);
    }
    // The note was fetched, and the store could not keep it yet.
    const std::string note = msg_id(A, "note");
    const std::string note_refused = "vocal " + note.substr(note.size() - 12) + " : message vocal pas encore enregistré";
    ASSERT_TRUE(wa.wait_log(note_refused)) << wa.capture_log();

    wa.store_disk()->free_space();
    ASSERT_TRUE(eventually([&] {
        auto db = wa.db();
        return count_of(db, "id LIKE '%_live%'") == 24 && count_of(db, "texte LIKE '%corrigé'") == 1 &&
               count_of(db, "id = '" + note + "'") == 1;
    }, std::chrono::seconds(60)));
    EXPECT_TRUE(eventually([&] { return status().find("pas encore enregistré") == std::string::npos; })) << status();

    // The page tries the note again once its first pause is over.
    ASSERT_TRUE(wa.app().advance_clock("whatsapp", 10 * 1000).contains("ok"));
    EXPECT_TRUE(eventually([&] {
        auto db = wa.db();
        return column_of(db, "audio_etat", note) == "fait";
    }, std::chrono::seconds(60))) << test::web_log(wa.home());

    // The conversation's Markdown copy shows them all, whole.
    const auto copy = wa.store_dir() / "texte" / "Élodie (000001).md";
    EXPECT_TRUE(eventually([&] {
        std::error_code missing;
        if (!std::filesystem::exists(copy, missing)) return false;
        auto text = test::read_file(copy);
        return text.find(" · 31 message(s)\n") != std::string::npos && text.find("avant correction") == std::string::npos;
    })) << (std::filesystem::exists(copy) ? test::read_file(copy).substr(0, 300) : "<absent>");
    {
        auto db = wa.db();
        EXPECT_EQ(sql::read_text_column(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    }

    // One line of each kind of failure, not one per batch or per try.
    auto log = test::web_log(wa.home());
    auto lines = [&](const std::string& text) {
        std::size_t n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(lines("ingest: database or disk is full"), 1u) << log;
    EXPECT_EQ(lines("en attente d’enregistrement"), 1u) << log;
    EXPECT_EQ(lines(note_refused + "\n"), 1u) << log;
    EXPECT_EQ(lines("] [suivi] vocal "), 1u) << log;
}

// Three voice notes come while the disk of the audio folder is full (their
// messages are stored): the page logs one line for the three, which fail
// for one cause. A pass that comes before their pause is over does not
// fetch them again; after each pause, 10 s doubling to 30 s, one of them is
// tried; once there is room the next try keeps it and the others follow.
TEST(FullDiskGui, VoiceNotesTheDiskRefusedWaitForTheirPause) {
    QUILMERA_NEED_SMALL_DISKS();
    VirtualDisplay display;
    MockWhatsApp wa(display);
    const std::string A = "33600000001@c.us";
    // The page's clock moves only when the test moves it.
    ASSERT_TRUE(wa.app().hold_clock("whatsapp").contains("ok"));
    auto advance = [&](std::int64_t ms) { return wa.app().advance_clock("whatsapp", ms).contains("ok"); };
    auto first = wa.page(R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), A = '33600000001@c.us';
        window.chatA = W.chat(A, {t: now - 3600, formattedTitle: 'Élodie'});
        W.fill(A, 'A', 5, now - 7200, 60);
        W.recordCore();
        W.ready();)");
    ASSERT_TRUE(first.contains("ok")) << first;
    // The capture starts at the next poll, within half a second, and its
    // next pass comes 20 minutes later: 5 s or less after this.
    ASSERT_TRUE(advance(500));
    ASSERT_TRUE(wa.wait_log("synchro : 5 message(s)")) << wa.capture_log();
    ASSERT_TRUE(advance(20 * 60 * 1000 - 5000));

    test::SmallDisk audio(wa.store_dir() / "audio", 1 << 20);
    audio.fill();
    auto notes = wa.page(R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), A = '33600000001@c.us';
        chatA.t = now;
        for (const key of ['n1', 'n2', 'n3']) {
          const note = W.msg(A, key, {type: 'ptt', t: now, duration: 1});
          W.media(note.id._serialized, '/note.ogg');
          W.emit('chat.new_message', note);
        })");
    ASSERT_TRUE(notes.contains("ok")) << notes;
    auto calls = [&](const std::string& cmd) { return wa.page("return mockWa.core('" + cmd + "').length")["ok"]; };
    auto downloads = [&] { return wa.page("return mockWa.named('downloadMedia').length")["ok"]; };
    ASSERT_TRUE(eventually([&] { return calls("wa_audio_failed") == 3; })) << wa.capture_log();
    EXPECT_EQ(downloads(), 3);

    // The pass reads the three again, and its plan lists them: they wait.
    ASSERT_TRUE(advance(5000));
    ASSERT_TRUE(wa.wait_log("synchro : ", 2)) << wa.capture_log();
    EXPECT_EQ(calls("wa_audio_needed"), 3);
    EXPECT_EQ(downloads(), 3);
    auto note_lines = [&] {
        std::vector<std::string> lines;
        std::istringstream log(wa.capture_log());
        for (std::string line; std::getline(log, line);)
            if (line.starts_with("vocal ")) lines.push_back(line);
        return lines;
    };
    const std::string n1 = msg_id(A, "n1");
    EXPECT_EQ(note_lines(), std::vector<std::string>{"vocal " + n1.substr(n1.size() - 12) + " : le disque est plein"});

    // One note is tried after each pause, not before it; the first pause,
    // of 10 s, began 5 s before the pass.
    int asked = 3;
    for (std::int64_t pause : {5000, 20000, 30000, 30000}) {
        SCOPED_TRACE(pause);
        ASSERT_TRUE(advance(pause - 1000));
        EXPECT_EQ(calls("wa_audio_needed"), asked);
        ASSERT_TRUE(advance(1000));
        EXPECT_EQ(calls("wa_audio_needed"), ++asked);
        ASSERT_TRUE(eventually([&] { return calls("wa_audio_failed") == asked; })) << wa.capture_log();
    }
    // Seven refusals in 90 s of the page's clock: a line a minute, which
    // counts those left out.
    ASSERT_TRUE(wa.wait_log("vocal ", 2)) << wa.capture_log();
    auto lines = note_lines();
    ASSERT_EQ(lines.size(), 2u) << wa.capture_log();
    EXPECT_NE(lines[1].find(" : le disque est plein (et "), std::string::npos) << lines[1];

    audio.free_space();
    ASSERT_TRUE(advance(30000));
    ASSERT_TRUE(eventually([&] {
        auto db = wa.db();
        return count_of(db, "id IN ('" + n1 + "', '" + msg_id(A, "n2") + "', '" + msg_id(A, "n3") +
                                "') AND audio_etat = 'fait'") == 3;
    }, std::chrono::seconds(60))) << test::web_log(wa.home());
    // Once there is room, one download keeps the note tried, and one each
    // the two others: none is fetched twice.
    EXPECT_EQ(downloads(), 3 + 4 + 3);
    EXPECT_EQ(note_lines().size(), 2u) << wa.capture_log();
}

}  // namespace
}  // namespace quilmera
