// The transcription worker against the real ffmpeg and the stand-in
// whisper-cli, on voice notes stored through wa_audio.

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "assistant/tool_locator.hpp"
#include "assistant/transcription.hpp"
#include "assistant/tool_folders.hpp"
#include "assistant/whisper_fixture.hpp"
#include "wa/clock.hpp"
#include "wa/store_fixture.hpp"

namespace quilmera {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::base64;
using test::msg;

// A note in one of the three containers WhatsApp hands over ("ogg", "m4a",
// "mp3"), made once per test program and only when a test needs it.
const fs::path& note_folder() {
    // A static temporary folder lives until the test program exits, so every test shares the notes
    // it holds.
    static const test::TempDir dir;
    return dir.path();
}

// This caches the note's bytes per container, so each file is made at most once per program.
// codecs.at throws for any container other than ogg, m4a or mp3.
const std::string& note(const std::string& container) {
    static std::map<std::string, std::string> made;
    static const std::map<std::string, std::string> codecs = {
        {"ogg", "libopus"}, {"m4a", "aac"}, {"mp3", "libmp3lame"}};
    // On a first request, make_voice_note copies the note the build already made, or has ffmpeg
    // produce it.
    auto it = made.find(container);
    if (it == made.end())
        it = made.emplace(container, test::make_voice_note(note_folder() / ("note." + container), codecs.at(container)))
                 .first;
    return it->second;
}

class Transcription : public test::StoreFixture {
protected:
    // Members are built in declaration order: notes_, tmp_, tmp_env_, whisper_, folders_. folders_
    // needs whisper_.bin(), so whisper_ must come first.
    Transcription()
        : tmp_env_("TMPDIR", tmp_.path().c_str()), whisper_(home_.path()),
          folders_(std::vector<fs::path>{whisper_.bin()}) {
        start();
        // The model is installed after start(). Cases that remove it call this again.
        whisper_.install_model();
    }

    Wa& wa() { return *app_.wa(); }

    // Stores a voice note as the page does: the message, then its audio.
    void store_note(const std::string& id, const std::string& bytes, const std::string& mime,
                    const std::string& chat = "33611111111@c.us") {
        // The message is dated a minute in the past and marked as a one-second ptt.
        ASSERT_TRUE(call("wa_ingest", {{"msgs", {msg(id, chat, now_unix() - 60, "", {{"kind", "ptt"}, {"duration", 1}})}}}));
        // Storing the audio is what queues the id on transcribe_rx for transcribe_queued().
        auto saved = call("wa_audio", {{"id", id}, {"b64", base64(bytes)}, {"mime", mime}});
        ASSERT_TRUE(saved) << saved.error();
    }

    // Runs the worker's step on every id queued so far.
    void transcribe_queued(const TranscriptionLimits& limits = {}) {
        while (auto id = started_->transcribe_rx.try_receive()) transcribe_voice_note(app_, wa(), *id, {}, limits);
    }

    // Returns [audio_etat, transcription or null, analyse], or null when there is no such row or
    // the query cannot be prepared or bound.
    json row(const std::string& id) {
        auto db = wa().db.lock();
        auto stmt = db->prepare("SELECT audio_etat, transcription, analyse FROM messages WHERE id=?1");
        if (!stmt || !stmt->bind(1, id) || !*stmt->step()) return nullptr;
        return {stmt->column_text(0), stmt->column_opt_text(1) ? json(*stmt->column_opt_text(1)) : json(nullptr),
                stmt->column_int(2)};
    }

    // The fts rowid matches v_messages.n, which maps index hits back to message ids. Results are
    // sorted by id.
    std::vector<std::string> fts_ids(const std::string& query) {
        auto db = wa().db.lock();
        return sql::read_text_column(
            *db, "SELECT v.msg_id FROM fts JOIN v_messages v ON v.n = fts.rowid WHERE fts MATCH ?1 ORDER BY v.msg_id",
            query);
    }

    // Made before TMPDIR points at the folder that must stay empty.
    const fs::path& notes_ = note_folder();
    test::TempDir tmp_;
    test::ScopedEnv tmp_env_;
    test::WhisperFixture whisper_;
    test::ScopedToolFolders folders_;  // the stand-in's, as the only one
};

TEST_F(Transcription, StoresIndexesAndAnnouncesTheTextOfOggM4aAndMp3Notes) {
    // An id full of path characters only ever names a file inside the folders.
    const std::string odd_id = "false_../../etc/é@c.us";
    // Each character that is not a letter or digit becomes one underscore in the file names.
    // "../../" gives six and "/é@" gives three, so é counts as a single character.
    store_note(odd_id, note("ogg"), "audio/ogg; codecs=opus");
    store_note("m4a", note("m4a"), "audio/mp4");
    store_note("mp3", note("mp3"), "audio/mpeg", "33622222222@c.us");
    {
        auto db = wa().db.lock();
        // Setting analyse to 1 shows that storing a text resets it to 0.
        ASSERT_TRUE(db->exec("UPDATE messages SET analyse=1"));
    }
    wa().pending = false;
    wa().touched_chats.lock()->clear();
    // This clears the state left by the ingest, so the checks below see only the transcription's
    // effects.
    take_events();
    // Whitespace runs, including the no-break space, collapse to one space and both ends are
    // trimmed.
    whisper_.script({{"steps",
                      {{{"text", "  Bonjour\n\tl'atelier\u00a0 demain  \n"}},
                       {{"text", "devis signé"}},
                       {{"text", "facture envoyée"}}}}});

    transcribe_queued();

    EXPECT_EQ(row(odd_id), json({"fait", "Bonjour l'atelier demain", 0}));
    EXPECT_EQ(row("m4a"), json({"fait", "devis signé", 0}));
    EXPECT_EQ(row("mp3"), json({"fait", "facture envoyée", 0}));
    EXPECT_EQ(fts_ids("atelier"), std::vector<std::string>{odd_id});
    EXPECT_EQ(fts_ids("signe"), std::vector<std::string>{"m4a"});  // accents folded by the index
    EXPECT_TRUE(wa().pending);
    EXPECT_EQ(*wa().touched_chats.lock(), (std::set<std::string>{"33611111111@c.us", "33622222222@c.us"}));
    EXPECT_EQ(take_events().size(), 3u);  // one "wa-updated" per note

    auto calls = whisper_.calls();
    ASSERT_EQ(calls.size(), 3u);
    // Each run works in a folder of its own under TMPDIR, that no other user
    // can enter or plant a file in, gone once the run is over.
    fs::path wav = calls[0]["argv"].at(12).get<std::string>();
    // argv[12] is the value after "-f", counting -m, model, -l, fr, -t, 6, -nt, -np, -otxt, -of,
    // base, -f as entries 0 to 11.
    fs::path folder = wav.parent_path();
    EXPECT_EQ(folder.parent_path(), tmp_.path());
    EXPECT_TRUE(folder.filename().string().starts_with("zem-")) << folder;
    // "-of" takes the base name without extension; whisper writes its text next to that base.
    EXPECT_EQ(calls[0]["argv"], json({"-m", whisper_.model().string(), "-l", "fr", "-t", "6", "-nt", "-np", "-otxt",
                                      "-of", (folder / "zem-false_______etc___c_us").string(), "-f",
                                      (folder / "zem-false_______etc___c_us.wav").string()}));
    EXPECT_EQ(calls[0]["cwd"], store_dir().string());
    std::set<fs::path> folders;
    for (const auto& c : calls) {
        EXPECT_EQ(c["folder_mode"], 0700) << c;
        folders.insert(fs::path(c["argv"].at(12).get<std::string>()).parent_path());
        EXPECT_EQ(c["wav"]["rate"], 16000) << c;
        EXPECT_EQ(c["wav"]["channels"], 1) << c;
        EXPECT_EQ(c["wav"]["bits"], 16) << c;
        // One second of 16 kHz mono 16-bit audio is 16000 × 2 = 32000 bytes of data.
        EXPECT_GT(c["wav"]["data_bytes"].get<int>(), 30000) << c;  // about a second of speech-rate audio
    }
    EXPECT_EQ(folders.size(), 3u);
    // Every per-run folder has been removed by the time the last run returns.
    EXPECT_TRUE(fs::is_empty(tmp_.path()));
    EXPECT_EQ(web_log_text(), "");

    // The same id queued again is transcribed again; the later text wins.
    whisper_.script({{"text", "deuxième passage"}});
    // Storing the audio again queues the same id a second time.
    ASSERT_TRUE(call("wa_audio", {{"id", "m4a"}, {"b64", base64(note("m4a"))}, {"mime", "audio/mp4"}}));
    transcribe_queued();
    EXPECT_EQ(row("m4a"), json({"fait", "deuxième passage", 0}));
    // The old index entry is replaced, not kept next to the new one.
    EXPECT_TRUE(fts_ids("signe").empty());
}

// An id of thousands of characters (a long chat id): its files' names are
// cut to fit a folder entry, and the note is heard all the same.
TEST_F(Transcription, ALongIdIsHeardUnderShortFileNames) {
    // The chat id has 3005 characters, far more than one folder entry can hold.
    const std::string chat = std::string(3000, '7') + "@g.us";
    const std::string id = "false_" + chat + "_A1";
    store_note(id, note("ogg"), "audio/ogg", chat);
    whisper_.script({{"text", "un long identifiant"}});
    transcribe_queued();
    EXPECT_EQ(row(id), json({"fait", "un long identifiant", 0}));
    auto calls = whisper_.calls();
    ASSERT_EQ(calls.size(), 1u);
    // 255 bytes is the usual limit for a single file name on common file systems.
    EXPECT_LE(fs::path(calls[0]["argv"].at(12).get<std::string>()).filename().string().size(), 255u);
    EXPECT_EQ(web_log_text(), "");
}

TEST_F(Transcription, EachFailureMarksTheNoteFailedLogsItsReasonAndLeavesNoFileBehind) {
    // Each case sets up one failure, runs the worker's step directly and expects the same outcome.
    // That outcome is a log line with the case's reason, the given row state, no pending flag, no
    // events and an empty TMPDIR.
    struct Case {
        std::string name;
        std::string id;
        std::function<void()> arrange;
        std::string reason;
        json after;  // the row afterwards
        // In the stuck cases, the first limit is shortened for ffmpeg and the second for whisper.
        // This lets each run end well within the 20 s the loop allows.
        TranscriptionLimits limits{60s, 60s};
    };
    auto audio_of = [&](const std::string& id) {
        auto db = wa().db.lock();
        return sql::read_text_column(*db, "SELECT audio FROM messages WHERE id=?1", id).at(0);
    };
    std::vector<Case> cases = {
        {"no such message", "inconnu", [] {}, "fichier absent", nullptr},
        {"no audio recorded", "sans_audio",
         [&] {
             ASSERT_TRUE(call("wa_ingest", {{"msgs", {msg("sans_audio", "c@c.us", now_unix() - 60, "")}}}));
             // This drops whatever the ingest queued, so only the direct call below handles
             // "sans_audio".
             started_->transcribe_rx.try_receive();
         },
         "fichier absent", json({"echec", nullptr, 0})},
        {"no model", "a1", [&] { fs::remove(whisper_.model()); }, "modèle whisper introuvable",
         json({"echec", nullptr, 0})},
        {"audio file gone", "a2", [&] { fs::remove(audio_of("a2")); }, "conversion ffmpeg échouée",
         json({"echec", nullptr, 0})},
        {"not audio", "a3", [&] { test::write_file(audio_of("a3"), "ceci n'est pas un vocal"); },
         "conversion ffmpeg échouée", json({"echec", nullptr, 0})},
        {"ffmpeg stuck on a pipe that never ends", "a4",
         [&] {
             fs::remove(audio_of("a4"));
             // Opening a FIFO with no writer blocks, so ffmpeg waits until its limit ends it.
             ASSERT_EQ(::mkfifo(audio_of("a4").c_str(), 0600), 0);
         },
         "conversion ffmpeg échouée", json({"echec", nullptr, 0}), {300ms, 60s}},
        {"whisper fails after writing text", "a5", [&] { whisper_.script({{"text", "perdu"}, {"exit", 1}}); },
         "whisper a échoué", json({"echec", nullptr, 0})},
        {"whisper stuck", "a6", [&] { whisper_.script({{"sleep_ms", 30000}}); }, "whisper a échoué",
         json({"echec", nullptr, 0}), {60s, 300ms}},
        {"whisper nowhere", "a7", [&] { fs::remove(whisper_.bin() / "whisper-cli"); }, "whisper a échoué",
         json({"echec", nullptr, 0})},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        whisper_.install_model();
        whisper_.script(json::object());
        // The last case removes the link, so each case restores it before running.
        if (!fs::exists(whisper_.bin() / "whisper-cli"))
            fs::create_symlink(fs::path(QUILMERA_FIXTURES_DIR) / "whisper_cli", whisper_.bin() / "whisper-cli");
        // Only ids starting with 'a' get a stored ogg note.
        if (c.id.starts_with('a')) store_note(c.id, note("ogg"), "audio/ogg");
        c.arrange();
        take_events();
        wa().pending = false;
        // Removing the log makes the find below match only this case's line.
        fs::remove(home_.path() / "Library/Logs/Quilmera/web.log");

        auto started = std::chrono::steady_clock::now();
        transcribe_voice_note(app_, wa(), c.id, {}, c.limits);
        // A stuck tool must be cut off by its limit, not waited for.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);

        EXPECT_NE(web_log_text().find("[suivi] transcription " + c.id + " : " + c.reason + "\n"), std::string::npos)
            << web_log_text();
        EXPECT_EQ(row(c.id), c.after);
        EXPECT_FALSE(wa().pending);
        EXPECT_TRUE(take_events().empty());
        EXPECT_TRUE(fs::is_empty(tmp_.path()));
    }
}

// Text that is only whitespace, and a run that writes no text file, both count as done with an
// empty text.
TEST_F(Transcription, EmptyOrMissingTextIsStoredAsAnEmptyTranscription) {
    store_note("vide", note("ogg"), "audio/ogg");
    store_note("rien", note("ogg"), "audio/ogg");
    whisper_.script({{"steps", {{{"text", " \n\t "}}, {{"no_text", true}}}}});
    transcribe_queued();
    EXPECT_EQ(row("vide"), json({"fait", "", 0}));
    EXPECT_EQ(row("rien"), json({"fait", "", 0}));
}

TEST_F(Transcription, LogLineNamesTheLastTwelveCharactersOfTheId) {
    // No such message exists, so the run fails with "fichier absent". Only the last twelve
    // characters of the id appear in the log: "67890ABCDéèà", counting é, è and à as one character
    // each.
    transcribe_voice_note(app_, wa(), "3EB0C0FFEE1234567890ABCDéèà", {});
    EXPECT_NE(web_log_text().find("[suivi] transcription 67890ABCDéèà : fichier absent\n"), std::string::npos)
        << web_log_text();
}

TEST_F(Transcription, WorkerTakesTheQueueInOrderAndStopsMidRunLeavingTheNoteQueued) {
    store_note("premier", note("ogg"), "audio/ogg");
    store_note("second", note("ogg"), "audio/ogg");
    // The first note is done at once. The second hangs for 60 s, so stopping has to cut that run
    // short.
    whisper_.script({{"steps", {{{"text", "un"}}, {{"sleep_ms", 60000}}}}});
    std::stop_source stop;
    // The worker reads the same queue the stored notes were put on, in the order they were stored.
    std::jthread worker([&] { transcription_worker(app_, wa(), started_->transcribe_rx, stop.get_token()); });
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (whisper_.calls().size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    // Two calls mean the second note's run is in progress.
    ASSERT_EQ(whisper_.calls().size(), 2u);

    auto asked = std::chrono::steady_clock::now();
    stop.request_stop();
    worker.join();
    // Stopping ends the running whisper well before its 60-second sleep is over.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    EXPECT_EQ(row("premier"), json({"fait", "un", 0}));
    // A note interrupted by a stop goes back to "file" (queued), with no text.
    EXPECT_EQ(row("second"), json({"file", nullptr, 0}));  // taken again at the next start
    EXPECT_TRUE(fs::is_empty(tmp_.path()));
    EXPECT_EQ(web_log_text(), "");
}


TEST_F(Transcription, ATextThatCannotBeIndexedIsNotStoredEither) {
    // The text and its index entry land together: a text stored without
    // its entry would stay out of search for good. Nothing written, the
    // note stays queued for the next start.
    store_note("n1", note("ogg"), "audio/ogg");
    {
        auto db = wa().db.lock();
        // Without the index table, storing the text fails inside the same write.
        ASSERT_TRUE(db->exec("DROP TABLE fts"));
    }
    wa().pending = false;
    wa().touched_chats.lock()->clear();
    take_events();
    whisper_.script({{"text", "jamais cherchable"}});
    transcribe_queued();
    // The failure reason includes the database error text. The row stays queued with no text, and
    // nothing is marked pending or touched.
    EXPECT_EQ(row("n1"), json({"file", nullptr, 0}));
    EXPECT_NE(web_log_text().find("[suivi] transcription n1 : enregistrement impossible : no such table: fts\n"),
              std::string::npos)
        << web_log_text();
    EXPECT_FALSE(wa().pending);
    EXPECT_TRUE(wa().touched_chats.lock()->empty());
    EXPECT_TRUE(take_events().empty());
    EXPECT_TRUE(fs::is_empty(tmp_.path()));
}

}  // namespace
}  // namespace quilmera
