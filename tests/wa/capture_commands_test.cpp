// The capture commands besides wa_ingest: the caller check, the capture
// plan, progress and voice notes.

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include <fmt/format.h>

#include "assistant/whisper_fixture.hpp"
#include "store_fixture.hpp"
#include "support/small_disk.hpp"
#include "wa/capture_retry.hpp"
#include "wa/clock.hpp"
#include "wa/voice_notes.hpp"

namespace quilmera {
namespace {

using test::msg;

class CaptureCommands : public test::StoreFixture {
protected:
    CaptureCommands() { start(); }
    Wa& wa() { return *app_.wa(); }
};

const std::vector<std::pair<std::string, json>> kAllCommands = {
    {"wa_ingest", {{"msgs", {msg("m", "c", 1700000000, "x")}}}},
    {"wa_sync_plan", json::object()},
    {"wa_last_ts", json::object()},
    {"wa_full_done", json::object()},
    {"wa_synced", {{"count", 3}}},
    {"wa_progress", {{"stage", "lecture"}, {"done", 1}, {"total", 2}}},
    {"wa_audio_needed", {{"id", "m"}}},
    {"wa_audio", {{"id", "m"}, {"b64", "AAAA"}, {"mime", "audio/ogg"}}},
    {"wa_audio_failed", {{"id", "m"}}},
};

TEST_F(CaptureCommands, OnlyTheWhatsAppWebViewIsAnswered) {
    for (const char* webview : {"shell", "gmail", "WhatsApp", ""}) {
        for (const auto& [command, args] : kAllCommands) {
            SCOPED_TRACE(std::string(webview) + " " + command);
            auto answer = call(command, args, webview);
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), "refusé");
        }
    }
    // Nothing changed anywhere.
    auto db = wa().db.lock();
    EXPECT_EQ(sql::query_int(*db, "SELECT (SELECT count(*) FROM messages) + (SELECT count(*) FROM meta)"), 0);
    EXPECT_EQ(*wa().progress.lock(), initial_progress());
    EXPECT_EQ(wa().last_sync, 0);
    EXPECT_TRUE(std::filesystem::is_empty(store_dir() / "audio"));
    EXPECT_FALSE(started_->transcribe_rx.try_receive());
    EXPECT_TRUE(take_events().empty());
}

TEST_F(CaptureCommands, SyncPlanFollowsTheHistoryAndTheNewestMessage) {
    EXPECT_EQ(dump_json(*call("wa_sync_plan", json::object())),
              R"({"audio_needed":[],"full_done":false,"last_ts":0,"unfinished":[]})");
    EXPECT_EQ(*call("wa_last_ts", json::object()), 0);
    ASSERT_TRUE(call("wa_ingest", {{"msgs", {msg("a", "c", 1700000500, "x"), msg("b", "c", 1700000100, "y")}}}));
    EXPECT_EQ(*call("wa_last_ts", json::object()), 1700000500);

    auto before = now_unix();
    EXPECT_EQ(*call("wa_full_done", json::object()), nullptr);
    EXPECT_EQ(*call("wa_sync_plan", json::object()),
              json({{"audio_needed", json::array()},
                    {"full_done", true},
                    {"last_ts", 1700000500},
                    {"unfinished", json::array()}}));
    {
        auto db = wa().db.lock();
        EXPECT_GE(sql::query_int(*db, "SELECT CAST(valeur AS INTEGER) FROM meta WHERE cle='historique_complet'"),
                  before);
    }
    EXPECT_NE(web_log_text().find(" [suivi] historique complet enregistré\n"), std::string::npos);

    // A message dated two days ahead by its sender's clock is the newest
    // stored, but a pass starts from the newest one already past.
    auto ahead = now_unix() + 2 * 86400;
    ASSERT_TRUE(call("wa_ingest", {{"msgs", {msg("ahead", "c", ahead, "demain")}}}));
    EXPECT_EQ(*call("wa_last_ts", json::object()), ahead);
    EXPECT_EQ((*call("wa_sync_plan", json::object()))["last_ts"], 1700000500);
}

// The voice notes that a document had still queued when it went away: the
// plan lists those of the last 30 days never fetched, newest first, at most
// 1,000.
TEST_F(CaptureCommands, SyncPlanListsTheRecentVoiceNotesNeverFetched) {
    const std::int64_t now = now_unix(), day = 86400;
    auto note = [](const std::string& id, std::int64_t ts, const char* kind = "ptt") {
        return msg(id, "c", ts, "", {{"kind", kind}});
    };
    ASSERT_TRUE(call("wa_ingest", {{"msgs", {note("hier", now - day), note("29 jours", now - 29 * day, "audio"),
                                             note("31 jours", now - 31 * day), note("demain", now + day),
                                             msg("texte", "c", now, "bonjour", {{"kind", "chat"}}),
                                             note("en file", now - 2 * day), note("transcrit", now - 2 * day),
                                             note("échoué", now - 3 * day)}}}));
    {
        auto db = wa().db.lock();
        ASSERT_TRUE(db->exec("UPDATE messages SET audio_etat='file' WHERE id='en file';"
                             "UPDATE messages SET audio_etat='fait' WHERE id='transcrit';"));
    }
    ASSERT_TRUE(call("wa_audio_failed", {{"id", "échoué"}}));
    EXPECT_EQ((*call("wa_sync_plan", json::object()))["audio_needed"], json({"demain", "hier", "29 jours"}));

    json many = json::array();
    for (int i = 0; i < 1001; ++i) many.push_back(note("n" + std::to_string(i), now - 4 * day - i));
    ASSERT_TRUE(call("wa_ingest", {{"msgs", many}}));
    auto listed = (*call("wa_sync_plan", json::object()))["audio_needed"];
    ASSERT_EQ(listed.size(), 1000u);
    EXPECT_EQ(listed[2], "n0");  // after "demain" and "hier"
    EXPECT_EQ(listed.back(), "n997");
}

// A pass that read every chat marks where the next one reads from: its
// start, by the store's own clock, unless the newest message already past
// is earlier. A pass that says nothing of it, or that had a failure, leaves
// the mark where it was.
TEST_F(CaptureCommands, ACompletePassIsWhereTheNextOneReadsFrom) {
    const std::int64_t now = now_unix();
    auto read_point = [&] { return (*call("wa_sync_plan", json::object()))["last_ts"].get<std::int64_t>(); };
    auto mark = [&] {
        auto db = wa().db.lock();
        return sql::query_int(*db, "SELECT CAST(valeur AS INTEGER) FROM meta WHERE cle='derniere_synchro_complete'");
    };
    // A synced pass of no plan in this run marks nothing.
    ASSERT_TRUE(call("wa_synced", {{"count", 0}, {"complete", true}}));
    EXPECT_EQ(mark(), std::nullopt);

    ASSERT_TRUE(call("wa_ingest", {{"msgs", {msg("past", "c", now - 600, "x"), msg("ahead", "c", now + 1200, "y")}}}));
    EXPECT_EQ(read_point(), now - 600);
    for (const json& synced : {json{{"count", 2}}, json{{"count", 2}, {"complete", false}},
                               json{{"count", 2}, {"complete", nullptr}}}) {
        SCOPED_TRACE(synced.dump());
        ASSERT_EQ(read_point(), now - 600);
        ASSERT_TRUE(call("wa_synced", synced));
        EXPECT_EQ(mark(), std::nullopt);
    }

    auto before = now_unix();
    ASSERT_EQ(read_point(), now - 600);  // the plan of the pass
    auto after = now_unix();
    ASSERT_TRUE(call("wa_synced", {{"count", 2}, {"complete", true}}));
    ASSERT_TRUE(mark());
    EXPECT_GE(*mark(), before);
    EXPECT_LE(*mark(), after);
    EXPECT_EQ(read_point(), now - 600);  // the newest message is earlier

    // That pass an hour ago: the message dated ahead, once past, is no start.
    {
        auto db = wa().db.lock();
        ASSERT_TRUE(db->exec("UPDATE meta SET valeur = CAST(valeur AS INTEGER) - 3600 "
                             "WHERE cle='derniere_synchro_complete'; UPDATE messages SET ts = ts - 1800"));
    }
    EXPECT_EQ(read_point(), *mark());
    ASSERT_TRUE(call("wa_synced", {{"count", 0}, {"complete", false}}));
    EXPECT_EQ(read_point(), *mark());
}

// The chats whose history read stopped on a failure, as the page reports
// them at the end of a pass, are in the next plans until a pass reports them
// read; a pass that says nothing of them keeps the list.
TEST_F(CaptureCommands, ChatsWithAnUnfinishedHistoryStayInThePlanUntilRead) {
    auto unfinished = [&] { return (*call("wa_sync_plan", json::object()))["unfinished"]; };
    ASSERT_TRUE(call("wa_synced", {{"count", 0}, {"unfinished", {"a@c.us", "b@g.us"}}}));
    EXPECT_EQ(unfinished(), json({"a@c.us", "b@g.us"}));
    ASSERT_TRUE(call("wa_synced", {{"count", 0}}));
    ASSERT_TRUE(call("wa_synced", {{"count", 0}, {"unfinished", nullptr}}));
    EXPECT_EQ(unfinished(), json({"a@c.us", "b@g.us"}));
    ASSERT_TRUE(call("wa_synced", {{"count", 0}, {"unfinished", {"b@g.us"}}}));
    EXPECT_EQ(unfinished(), json({"b@g.us"}));
    ASSERT_TRUE(call("wa_synced", {{"count", 0}, {"unfinished", json::array()}}));
    EXPECT_EQ(unfinished(), json::array());

    auto refused = call("wa_synced", {{"count", 0}, {"unfinished", "a@c.us"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("invalid args `unfinished` for command `wa_synced`: ", 0), 0u) << refused.error();
    // A list the store cannot read is no list.
    {
        auto db = wa().db.lock();
        ASSERT_TRUE(db->exec("UPDATE meta SET valeur='[\"a@c.us\", ' WHERE cle='historiques_a_reprendre'"));
    }
    EXPECT_EQ(unfinished(), json::array());
}

// A store that refuses to write (a full disk) keeps the list in memory: the
// plan gives it, and the tick writes it once the store takes it again.
TEST_F(CaptureCommands, AnUnfinishedListTheStoreRefusedStaysInThePlanUntilWritten) {
    auto unfinished = [&] { return (*call("wa_sync_plan", json::object()))["unfinished"]; };
    ASSERT_TRUE(call("wa_synced", {{"count", 0}, {"unfinished", {"a@c.us"}}}));
    ASSERT_TRUE(wa().db.lock()->exec("PRAGMA query_only=ON"));
    ASSERT_TRUE(call("wa_synced", {{"count", 0}, {"unfinished", {"a@c.us", "b@g.us"}}}));
    EXPECT_EQ(unfinished(), json({"a@c.us", "b@g.us"}));
    write_unsaved_capture(app_, wa(), now_unix());
    EXPECT_EQ(unfinished(), json({"a@c.us", "b@g.us"}));

    ASSERT_TRUE(wa().db.lock()->exec("PRAGMA query_only=OFF"));
    write_unsaved_capture(app_, wa(), now_unix());
    EXPECT_FALSE(wa().unsaved.lock()->unfinished);
    start();  // as the next run reads it
    EXPECT_EQ(unfinished(), json({"a@c.us", "b@g.us"}));
}

TEST_F(CaptureCommands, SyncedRecordsThePassAndRefreshesTheView) {
    take_events();
    EXPECT_EQ(*call("wa_synced", {{"count", 42}}), nullptr);
    EXPECT_GE(wa().last_sync, now_unix() - 5);
    EXPECT_NE(web_log_text().find(" [suivi] synchro terminée, 42 message(s) vus\n"), std::string::npos);
    auto events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["event"], "wa-updated");
}

TEST_F(CaptureCommands, ProgressTurnsAFinishedReadingIntoReady) {
    (*wa().progress.lock())["analyse_fait"] = 2;
    (*wa().progress.lock())["analyse_total"] = 9;
    struct Case {
        const char* stage;
        std::int64_t done, total;
        const char* stored;
    };
    for (const auto& c : {Case{"lecture", 5, 5, "pret"}, Case{"lecture", 0, 0, "lecture"}, Case{"lecture", 6, 5, "pret"},
                          Case{"lecture", 4, 5, "lecture"}, Case{"connexion", 0, 0, "connexion"},
                          Case{"erreur", 5, 5, "erreur"}}) {
        SCOPED_TRACE(fmt::format("{} {} {}", c.stage, c.done, c.total));
        take_events();
        EXPECT_EQ(*call("wa_progress", {{"stage", c.stage}, {"done", c.done}, {"total", c.total}}), nullptr);
        json expected = {{"etape", c.stored}, {"fait", c.done}, {"total", c.total}, {"analyse_fait", 2}, {"analyse_total", 9}};
        EXPECT_EQ(*wa().progress.lock(), expected);
        auto events = take_events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["event"], "wa-progress");
        EXPECT_EQ(events[0]["payload"], expected);
    }
}

TEST_F(CaptureCommands, AudioNeededOnlyForVoiceNotesNotYetFetched) {
    ASSERT_TRUE(call("wa_ingest", {{"msgs", {msg("t", "c", 1700000000, "texte", {{"kind", "chat"}}),
                                             msg("p", "c", 1700000000, "", {{"kind", "ptt"}}),
                                             msg("a", "c", 1700000000, "", {{"kind", "audio"}}),
                                             msg("f", "c", 1700000000, "", {{"kind", "ptt"}}),
                                             msg("d", "c", 1700000000, "", {{"kind", "ptt"}}),
                                             msg("e", "c", 1700000000, "", {{"kind", "ptt"}})}}}));
    {
        auto db = wa().db.lock();
        ASSERT_TRUE(db->exec("UPDATE messages SET audio_etat='file' WHERE id='f';"
                             "UPDATE messages SET audio_etat='fait' WHERE id='d';"));
    }
    EXPECT_EQ(*call("wa_audio_failed", {{"id", "e"}}), nullptr);
    for (auto [id, needed] : std::vector<std::pair<const char*, bool>>{
             {"t", false}, {"p", true}, {"a", true}, {"f", false}, {"d", false}, {"e", false}, {"inconnu", false}}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(*call("wa_audio_needed", {{"id", id}}), needed);
    }
}

TEST_F(CaptureCommands, AudioIsDecodedSavedRecordedAndQueued) {
    ASSERT_TRUE(call("wa_ingest", {{"msgs", {msg("v@1.x", "c", 1700000000, "", {{"kind", "ptt"}})}}}));
    struct Case {
        const char* mime;
        const char* extension;
    };
    for (const auto& c : {Case{"audio/mpeg", "mp3"}, Case{"audio/mp4", "m4a"}, Case{"audio/aac", "m4a"},
                          Case{"audio/ogg; codecs=opus", "ogg"}, Case{"", "ogg"}, Case{"AUDIO/MPEG", "ogg"}}) {
        SCOPED_TRACE(c.mime);
        ASSERT_EQ(*call("wa_audio", {{"id", "v@1.x"}, {"b64", " \n aGVsbG8= \n"}, {"mime", c.mime}}), nullptr);
        auto file = store_dir() / "audio" / (std::string("v_1_x.") + c.extension);
        EXPECT_EQ(test::read_file(file), "hello");
        auto db = wa().db.lock();
        EXPECT_EQ(sql::read_text_column(*db, "SELECT audio || '|' || audio_etat FROM messages"),
                  std::vector<std::string>{file.string() + "|file"});
        EXPECT_EQ(started_->transcribe_rx.try_receive(), "v@1.x");
    }
    // An id can never name a path outside the audio folder.
    ASSERT_TRUE(call("wa_ingest", {{"msgs", {msg("../../../suivi", "c", 1700000000, "", {{"kind", "audio"}})}}}));
    ASSERT_TRUE(call("wa_audio", {{"id", "../../../suivi"}, {"b64", "AAEC"}, {"mime", "audio/ogg"}}));
    EXPECT_EQ(test::read_file(store_dir() / "audio" / "_________suivi.ogg"), std::string("\0\1\2", 3));
    EXPECT_EQ(started_->transcribe_rx.try_receive(), "../../../suivi");
}

TEST_F(CaptureCommands, IdsThatSanitizeAlikeKeepFilesOfTheirOwn) {
    const std::vector<std::string> ids = {"a.b", "a@b", "a_b"};
    json msgs = json::array();
    for (const auto& id : ids) msgs.push_back(msg(id, "c", 1700000000, "", {{"kind", "ptt"}}));
    ASSERT_TRUE(call("wa_ingest", {{"msgs", msgs}}));
    auto audio_of = [&](const std::string& id) {
        auto db = wa().db.lock();
        return sql::read_text_column(*db, "SELECT audio FROM messages WHERE id=?1", id).at(0);
    };
    for (const auto& id : ids) ASSERT_TRUE(call("wa_audio", {{"id", id}, {"b64", test::base64(id)}, {"mime", "audio/ogg"}}));
    // A note fetched again replaces its own file, wherever it is.
    ASSERT_TRUE(call("wa_audio", {{"id", "a@b"}, {"b64", test::base64("a@b encore")}, {"mime", "audio/ogg"}}));

    auto audio = store_dir() / "audio";
    EXPECT_EQ(audio_of("a.b"), (audio / "a_b.ogg").string());
    EXPECT_EQ(audio_of("a@b"), (audio / "a_b-2.ogg").string());
    EXPECT_EQ(audio_of("a_b"), (audio / "a_b-3.ogg").string());
    EXPECT_EQ(test::read_file(audio_of("a.b")), "a.b");
    EXPECT_EQ(test::read_file(audio_of("a@b")), "a@b encore");
    EXPECT_EQ(test::read_file(audio_of("a_b")), "a_b");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(audio), {}), 3);
}

// A chat id of thousands of characters: its notes' names are cut to fit a
// folder entry, each note keeps a file of its own, and the row says which.
TEST_F(CaptureCommands, LongIdsGetShortNamesOfTheirOwn) {
    const std::string chat = std::string(3000, '7') + "@g.us";
    const std::vector<std::string> ids = {"false_" + chat + "_A1", "false_" + chat + "_A2", "true_" + chat + "_A1"};
    json msgs = json::array();
    for (const auto& id : ids) msgs.push_back(msg(id, chat, 1700000000, "", {{"kind", "ptt"}}));
    ASSERT_TRUE(call("wa_ingest", {{"msgs", msgs}}));
    for (const auto& id : ids) {
        auto saved = call("wa_audio", {{"id", id}, {"b64", test::base64(id.substr(id.size() - 8))}, {"mime", "audio/mpeg"}});
        ASSERT_TRUE(saved) << saved.error();
    }
    std::set<std::string> names;
    for (const auto& id : ids) {
        SCOPED_TRACE(id.substr(id.size() - 8));
        std::string path;
        {
            auto db = wa().db.lock();
            path = sql::read_text_column(*db, "SELECT audio FROM messages WHERE id=?1 AND audio_etat='file'", id).at(0);
        }
        std::filesystem::path file(path);
        EXPECT_EQ(file.parent_path(), store_dir() / "audio");
        EXPECT_LE(file.filename().string().size(), 255u - 7u);
        EXPECT_TRUE(file.filename().string().ends_with(".mp3"));
        EXPECT_EQ(test::read_file(file), id.substr(id.size() - 8));
        names.insert(file.filename().string());
        EXPECT_EQ(started_->transcribe_rx.try_receive(), id);
    }
    EXPECT_EQ(names.size(), 3u);
}

TEST_F(CaptureCommands, AudioOnlyForAStoredVoiceNoteAndWithinTheBound) {
    ASSERT_TRUE(call("wa_ingest", {{"msgs", {msg("texte", "c", 1700000000, "bonjour", {{"kind", "chat"}}),
                                             msg("vocal", "c", 1700000000, "", {{"kind", "ptt"}})}}}));
    std::string largest(kMaxVoiceNoteBytes, '\x5a');
    struct Case {
        std::string name, id, b64, error;
    };
    const Case refused[] = {
        {"no such message", "inconnu", "aGVsbG8=", "aucun message vocal enregistré sous l'identifiant inconnu"},
        {"a text message", "texte", "aGVsbG8=", "aucun message vocal enregistré sous l'identifiant texte"},
        {"one byte past the bound", "vocal", test::base64(largest + "x"), "message vocal trop volumineux : au plus 16 Mo"},
        {"a Base64 text past the bound", "vocal", std::string(kMaxVoiceNoteBase64 + 4, 'A'),
         "message vocal trop volumineux : au plus 16 Mo"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        auto answer = call("wa_audio", {{"id", c.id}, {"b64", c.b64}, {"mime", "audio/ogg"}});
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.error);
    }
    EXPECT_TRUE(std::filesystem::is_empty(store_dir() / "audio"));
    EXPECT_FALSE(started_->transcribe_rx.try_receive());
    EXPECT_EQ(*call("wa_audio_needed", {{"id", "vocal"}}), true);

    // The largest note passes whole.
    ASSERT_TRUE(call("wa_audio", {{"id", "vocal"}, {"b64", test::base64(largest)}, {"mime", "audio/ogg"}}));
    EXPECT_EQ(test::read_file(store_dir() / "audio" / "vocal.ogg"), largest);
}

TEST_F(CaptureCommands, BadAudioChangesNothing) {
    ASSERT_TRUE(call("wa_ingest", {{"msgs", {msg("v", "c", 1700000000, "", {{"kind", "ptt"}})}}}));
    for (const char* b64 : {"aGVsbG8", "aGV$bG8=", "aG=sbG8=", "aGVsbG8=aGVs", "====", "aGVsbG8==="}) {
        SCOPED_TRACE(b64);
        auto answer = call("wa_audio", {{"id", "v"}, {"b64", b64}, {"mime", "audio/ogg"}});
        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.error().starts_with("base64 invalide : ")) << answer.error();
    }
    EXPECT_TRUE(std::filesystem::is_empty(store_dir() / "audio"));

    // A write that fails answers the file system's text.
    std::filesystem::remove(store_dir() / "audio");
    test::write_file(store_dir() / "audio", "pas un dossier");
    auto answer = call("wa_audio", {{"id", "v"}, {"b64", "aGVsbG8="}, {"mime", "audio/ogg"}});
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("v.ogg"), std::string::npos) << answer.error();

    EXPECT_FALSE(started_->transcribe_rx.try_receive());
    EXPECT_EQ(*call("wa_audio_needed", {{"id", "v"}}), true);
}

// A note the store could not keep (its file, on a full disk, or the row
// that names it) is no failed note: the page's report that follows leaves
// it to fetch again, and no file of it stays behind. The answer names the
// cause, not the note's file: the page's line names the note.
TEST_F(CaptureCommands, AVoiceNoteTheStoreCouldNotKeepIsFetchedAgain) {
    QUILMERA_NEED_SMALL_DISKS();
    const std::string audio = test::base64("audio");
    std::optional<test::SmallDisk> disk;
    struct Case {
        const char* what;
        std::function<void()> refuse, allow;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"file",
         [&] {
             disk.emplace(store_dir() / "audio", 1 << 20);
             disk->fill();
         },
         [&] { disk->free_space(); }, "le disque est plein"},
        {"row", [&] { ASSERT_TRUE(wa().db.lock()->exec("PRAGMA query_only=ON")); },
         [&] { ASSERT_TRUE(wa().db.lock()->exec("PRAGMA query_only=OFF")); }, "attempt to write a readonly database"},
    };
    std::int64_t ts = now_unix() - 3600;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string id = std::string("note-") + c.what;
        ASSERT_TRUE(call("wa_ingest", {{"msgs", {msg(id, "c", ts, "", {{"kind", "ptt"}})}}}));
        auto files = [&] {
            std::set<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(store_dir() / "audio"))
                names.insert(entry.path().filename().string());
            return names;
        };
        c.refuse();
        // What the folder holds while the store refuses (the disk's filler
        // too): a file the write or the row left behind would show here.
        auto before = files();
        auto answer = call("wa_audio", {{"id", id}, {"b64", audio}, {"mime", "audio/ogg"}});
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.error);
        EXPECT_EQ(files(), before);
        c.allow();
        EXPECT_FALSE(started_->transcribe_rx.try_receive());

        ASSERT_TRUE(call("wa_audio_failed", {{"id", id}}));
        EXPECT_EQ(*call("wa_audio_needed", {{"id", id}}), true);
        EXPECT_EQ((*call("wa_sync_plan", json::object()))["audio_needed"], json({id}));

        ASSERT_TRUE(call("wa_audio", {{"id", id}, {"b64", audio}, {"mime", "audio/ogg"}}));
        EXPECT_EQ(started_->transcribe_rx.try_receive(), id);
        // A download that fails afterwards is the note's own failure again.
        ASSERT_TRUE(call("wa_audio_failed", {{"id", id}}));
        auto db = wa().db.lock();
        EXPECT_EQ(sql::read_text_column(*db, "SELECT audio_etat FROM messages WHERE id=?1", id),
                  std::vector<std::string>{"echec"});
    }
}

// A voice note whose message the store refused waits in memory with it:
// the page is told to fetch it, learns that the store cannot keep it yet,
// and keeps it once the tick has written the message.
TEST_F(CaptureCommands, AVoiceNoteWhoseMessageWaitsIsKeptOnceTheMessageIsWritten) {
    const std::string audio = test::base64("audio");
    const std::string id = "note-en-attente";
    // A full disk: no page more than the store has; the long message does not fit.
    auto room = [&](const std::string& pages) {
        auto db = wa().db.lock();
        ASSERT_TRUE(db->exec("PRAGMA max_page_count=" + pages));
    };
    auto pages = *sql::query_int(*wa().db.lock(), "PRAGMA page_count");
    room(std::to_string(pages));
    ASSERT_FALSE(call("wa_ingest", {{"msgs", json::array({msg(id, "c", now_unix() - 60, "", {{"kind", "ptt"}}),
                                                          msg("long", "c", now_unix() - 60, std::string(100000, 'x'))})}}));
    EXPECT_EQ(*call("wa_audio_needed", {{"id", id}}), true);
    EXPECT_FALSE(call("wa_audio", {{"id", id}, {"b64", audio}, {"mime", "audio/ogg"}}));
    ASSERT_TRUE(call("wa_audio_failed", {{"id", id}}));
    EXPECT_TRUE(std::filesystem::is_empty(store_dir() / "audio"));

    room("1073741823");
    write_unsaved_capture(app_, wa(), now_unix());
    EXPECT_EQ(*call("wa_audio_needed", {{"id", id}}), true);
    ASSERT_TRUE(call("wa_audio", {{"id", id}, {"b64", audio}, {"mime", "audio/ogg"}}));
    EXPECT_EQ(started_->transcribe_rx.try_receive(), id);
}

}  // namespace
}  // namespace quilmera
