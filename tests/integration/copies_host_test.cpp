// The Markdown copies through the headless host, start after start: every
// copy must show what the store holds, byte for byte, whatever came between
// two starts (a stop in the middle of a tick, a hand edit, a change of the
// zone's rules, two chats of one name, a renamed chat, a cut write).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "support/host_process.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "wa/schema.hpp"
#include "wa/sqlite.hpp"

namespace quilmera {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// 2024-01-15 12:00 UTC: 13:00 in Paris, 07:00 in New York.
constexpr std::int64_t kJanuaryNoon = 1705320000;

// A `{"tick": true}` line: answered once the copies of every chat marked so
// far are written (a tick waits for the one that is writing copies).
const json kCopiesWritten = {{"id", "copies"}, {"tick", true}};

class CopiesHost : public ::testing::Test {
protected:
    fs::path texte() const { return test::store_folder(home_.path()) / "texte"; }
    // The folder's path as the host's waits name it, from HOME.
    std::string texte_from_home(const std::string& file) const {
        return fs::relative(texte() / file, home_.path()).string();
    }

    test::HostRun run(const std::string& zone, std::vector<json> input) {
        auto run = test::run_host(home_.path(), input, {{"TZ", zone}});
        EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
        return run;
    }
    // A start that lets its first tick write the copies, then stops.
    void start(const std::string& zone, std::vector<json> input = {}) {
        input.push_back(kCopiesWritten);
        auto done = run(zone, std::move(input));
        EXPECT_TRUE(done.answer("copies") && done.answer("copies")->contains("ok"));
    }

    // Every file of the folder and its content.
    std::map<std::string, std::string> copies() const {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::directory_iterator(texte()))
            found[entry.path().filename().string()] = test::read_file(entry.path());
        return found;
    }
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& [name, text] : copies()) found.insert(name);
        return found;
    }
    // Every file and its inode: a copy written is a new file.
    std::map<std::string, ino_t> inodes() const {
        std::map<std::string, ino_t> found;
        for (const auto& entry : fs::directory_iterator(texte())) {
            struct stat st {};
            if (::stat(entry.path().c_str(), &st) == 0) found[entry.path().filename().string()] = st.st_ino;
        }
        return found;
    }

    // A store written straight into suivi.db before the host starts.
    void store(const std::string& sql) {
        fs::create_directories(test::store_folder(home_.path()));
        auto db = sql::Db::open(test::store_folder(home_.path()) / "suivi.db");
        ASSERT_TRUE(db && apply_schema(*db));
        ASSERT_TRUE(db->exec(sql)) << db->error_text();
    }

    TempDir home_;
};

json message(const std::string& id, const std::string& chat_id, const std::string& chat_name, std::int64_t ts,
             const std::string& body) {
    return {{"id", id}, {"chat_id", chat_id}, {"chat_name", chat_name}, {"ts", ts}, {"from_me", false},
            {"sender", "Léa"}, {"body", body}};
}

json ingest(int id, std::vector<json> msgs) {
    return test::wa_call(id, "wa_ingest", {{"msgs", json(std::move(msgs))}});
}

std::string one_message_copy(const std::string& name, const std::string& chat_id, const std::string& day,
                             const std::string& line) {
    return fmt::format("# {}\n\nConversation WhatsApp · {} · 1 message(s)\n\n## {}\n\n{}\n", name, chat_id, day, line);
}

// A start in another zone that stops while its first tick is writing the
// copies, copies and records half done: the next start puts every copy
// right, and the one after writes none.
TEST_F(CopiesHost, AStopInTheMiddleOfATickLeavesNoCopyThatDiffersFromTheStore) {
    // Forty small chats, then one long one whose copy is written last and
    // takes a while: the stop comes while it is being written.
    constexpr int kSmallChats = 40;
    constexpr int kLongChat = 60'000;
    std::string sql;
    for (int i = 1; i <= kSmallChats; ++i)
        sql += fmt::format("INSERT INTO chats(id, nom) VALUES('336000000{0:02}@c.us', 'Chat {0:02}');"
                           "INSERT INTO messages(id, chat_id, ts, moi, de, type, texte) "
                           "VALUES('m{0}', '336000000{0:02}@c.us', {1}, 0, 'Léa', 'chat', 'Bonjour {0}');",
                           i, kJanuaryNoon);
    sql += fmt::format("INSERT INTO chats(id, nom) VALUES('33699999999@c.us', 'Longue');"
                       "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < {0}) "
                       "INSERT INTO messages(id, chat_id, ts, moi, de, type, texte) "
                       "SELECT 'long' || i, '33699999999@c.us', {1} + i * 60, 0, 'Noé', 'chat', 'Message ' || i FROM k;",
                       kLongChat, kJanuaryNoon);
    store(sql);

    start("Europe/Paris");
    auto paris = copies();
    ASSERT_EQ(paris.size(), static_cast<std::size_t>(kSmallChats + 1));
    EXPECT_EQ(paris["Chat 01 (000001).md"],
              one_message_copy("Chat 01", "33600000001@c.us", "lundi 15 janvier 2024", "[13:00] Léa : Bonjour 1"));

    // New York: the small chats' copies are rewritten first, in the order
    // of their ids; the host stops once the last of them shows New York's hour.
    auto stopped = run("America/New_York", {{{"id", 1},
                                             {"until_file", texte_from_home("Chat 40 (000040).md")},
                                             {"contains", "[07:00] Léa"}}});
    ASSERT_TRUE(stopped.answer(1)->contains("ok")) << *stopped.answer(1);

    start("Europe/Paris");
    EXPECT_EQ(copies(), paris);
    auto settled = inodes();
    start("Europe/Paris");
    EXPECT_EQ(inodes(), settled);
}

// A copy edited by hand keeps its length: in place (a new time), or put
// back as a new file with the old time (a new inode). The next start
// writes both copies again.
TEST_F(CopiesHost, ACopyChangedBehindTheAppIsWrittenAgainEvenAtTheSameLength) {
    start("Europe/Paris", {ingest(1, {message("a", "33611111111@c.us", "Carl", kJanuaryNoon, "Bonjour carl"),
                                      message("b", "33622222222@c.us", "Dana", kJanuaryNoon, "Bonjour dana")})});
    auto written = copies();
    ASSERT_EQ(written.size(), 2u);
    auto edited = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.rfind(from), from.size(), to);
        return text;
    };
    fs::path carl = texte() / "Carl (111111).md", dana = texte() / "Dana (222222).md";

    // In place: once the file system's clock has passed the copy's time, as
    // a person's edit always comes later than the write.
    auto modified = [](const fs::path& file) {
        struct stat st {};
        ::stat(file.c_str(), &st);
        return std::pair(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    };
    fs::path probe = home_.path() / "horloge";
    ASSERT_TRUE(test::eventually([&] {
        test::write_file(probe, "x");
        return modified(probe) > modified(carl);
    }));
    {
        std::fstream in_place(carl, std::ios::in | std::ios::out | std::ios::binary);
        in_place.seekp(static_cast<std::streamoff>(written["Carl (111111).md"].rfind("carl")));
        in_place << "XXXX";
    }
    // A new file, its time set to the copy's, renamed over it.
    struct stat dana_stat {};
    ASSERT_EQ(::stat(dana.c_str(), &dana_stat), 0);
    fs::path replacement = texte().parent_path() / "dana.tmp";
    test::write_file(replacement, edited(written["Dana (222222).md"], "dana", "XXXX"));
    const struct timespec times[2] = {dana_stat.st_atim, dana_stat.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, replacement.c_str(), times, 0), 0);
    fs::rename(replacement, dana);
    ASSERT_NE(copies(), written);

    start("Europe/Paris");
    EXPECT_EQ(copies(), written);
}

// The zone is given as a zone file whose content then changes from Moscow's
// rules to Minsk's, under the same name: both zones agree today, not in
// 2012 (UTC+4 and UTC+3). The copy of a 2012 message follows the new rules.
TEST_F(CopiesHost, ACopyFollowsTheZonesRulesForTheYearsItShows) {
    fs::path zone = home_.path() / "zone";
    fs::copy_file("/usr/share/zoneinfo/Europe/Moscow", zone);
    constexpr std::int64_t kJune2012 = 1338544800;  // 2012-06-01 10:00 UTC
    auto expected = [](const std::string& line) {
        return one_message_copy("Ania", "375291234567@c.us", "vendredi 1 juin 2012", line);
    };
    start(zone.string(), {ingest(1, {message("a", "375291234567@c.us", "Ania", kJune2012, "Privet")})});
    EXPECT_EQ(test::read_file(texte() / "Ania (234567).md"), expected("[14:00] Léa : Privet"));

    fs::copy_file("/usr/share/zoneinfo/Europe/Minsk", zone, fs::copy_options::overwrite_existing);
    start(zone.string());
    EXPECT_EQ(test::read_file(texte() / "Ania (234567).md"), expected("[13:00] Léa : Privet"));
}

// Two chats whose names give one file name: each has its own copy, the
// first to take the name keeps it from start to start; once it leaves the
// name, the other chat's copy takes it.
TEST_F(CopiesHost, TwoChatsOfOneFileNameEachKeepACopy) {
    const std::string belgian = "32400123456@c.us", french = "33600123456@c.us";
    auto famille = [](const std::string& chat_id, const std::string& text) {
        return one_message_copy("Famille", chat_id, "lundi 15 janvier 2024", "[13:00] Léa : " + text);
    };
    start("Europe/Paris", {ingest(1, {message("f", french, "Famille", kJanuaryNoon, "Depuis Paris"),
                                      message("b", belgian, "Famille", kJanuaryNoon, "Depuis Bruxelles")})});
    std::map<std::string, std::string> both = {{"Famille (123456).md", famille(belgian, "Depuis Bruxelles")},
                                               {"Famille (33600123456).md", famille(french, "Depuis Paris")}};
    EXPECT_EQ(copies(), both);
    auto first = inodes();
    start("Europe/Paris");
    EXPECT_EQ(inodes(), first);

    // The chat that holds the name is renamed; at the next start the other
    // one's copy takes the name back.
    start("Europe/Paris", {ingest(1, {message("b2", belgian, "Parents", kJanuaryNoon + 60, "Nouveau nom")})});
    start("Europe/Paris");
    auto after = copies();
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(after["Famille (123456).md"], famille(french, "Depuis Paris"));
    EXPECT_TRUE(after.contains("Parents (123456).md"));
}

// A chat renamed from a name that held line breaks: its former copy goes,
// whether its record still names the file or was lost.
TEST_F(CopiesHost, ARenamedChatsFormerCopyGoesWhateverItsNameHeld) {
    start("Europe/Paris", {ingest(1, {message("a", "a3@c.us", "Ligne1\nLigne2", kJanuaryNoon, "Un"),
                                      message("b", "b4@c.us", "Haut\n\nBas", kJanuaryNoon, "Deux")})});
    ASSERT_EQ(names(), (std::set<std::string>{"Ligne1_Ligne2 (a3).md", "Haut__Bas (b4).md"}));
    {
        auto db = sql::Db::open(test::store_folder(home_.path()) / "suivi.db");
        ASSERT_TRUE(db && db->exec("DELETE FROM copies WHERE chat_id='b4@c.us'"));
    }
    start("Europe/Paris", {ingest(1, {message("a2", "a3@c.us", "Nouveau", kJanuaryNoon + 60, "Un bis"),
                                      message("b2", "b4@c.us", "Nouveau", kJanuaryNoon + 60, "Deux bis")})});
    EXPECT_EQ(names(), (std::set<std::string>{"Nouveau (a3).md", "Nouveau (b4).md"}));
}

// The new files of copies whose writing a stop cut short go at the next
// start; the user's own files stay, even those that look alike.
TEST_F(CopiesHost, AStartRemovesOnlyTheFilesOfCutWrites) {
    std::map<std::string, std::string> users = {
        {"notes.txt", "à garder"},
        {".quilmera-QJZN0", "cinq lettres"},
        {"Chat 155 (000155).md.bak", "sauvegarde"},
        {"Chat 155 (000155).md.quilmera-QJZN03", "sans point devant"},
        {"Chat 155 (000155).md", "# Chat 155\n\nConversation WhatsApp · 33600000155@c.us · 0 message(s)\n"},
    };
    for (const auto& [name, text] : users) test::write_file(texte() / name, text);
    test::write_file(texte() / ".quilmera-QJZN03", "# Chat 155\n\nConversation WhatsApp · 336");
    test::write_file(texte() / ".quilmera-a1B2c3", "");
    start("Europe/Paris");
    EXPECT_EQ(copies(), users);
}

// Files the user put in the folder by hand stay, whatever their names:
// also those named as a copy followed by a dot and six letters or digits.
TEST_F(CopiesHost, AStartKeepsTheUsersFilesWhateverTheirNames) {
    std::map<std::string, std::string> users = {
        {"Client 7 (000007).md.backup", "# Client 7\n\nConversation WhatsApp · 33600000007@c.us · 0 message(s)\n"},
        {"Notes (v2).md.ancien", "mes notes"},
        {"Facture (2024).md.copie1", "# Facture"},
        {"Famille (33600123456).md.a1B2c3", ""},
    };
    for (const auto& [name, text] : users) test::write_file(texte() / name, text);
    start("Europe/Paris");
    EXPECT_EQ(copies(), users);
}

// A disk that comes back under another device number (loop, USB and
// encrypted disks are numbered as they appear, btrfs numbers its subvolumes
// at each mount) holds the same files: a record that differs from its file
// only in the device number, as records kept it, leads to no copy written.
TEST_F(CopiesHost, ADiskBackUnderAnotherDeviceNumberWritesNoCopy) {
    start("Europe/Paris", {ingest(1, {message("a", "33611111111@c.us", "Carl", kJanuaryNoon, "Bonjour carl"),
                                      message("b", "33622222222@c.us", "Dana", kJanuaryNoon, "Bonjour dana")})});
    auto written = inodes();
    ASSERT_EQ(written.size(), 2u);
    {
        auto db = sql::Db::open(test::store_folder(home_.path()) / "suivi.db");
        ASSERT_TRUE(db && db->exec("UPDATE copies SET copie=json_set(copie, '$.source.volume', 4242424242)"
                                   " WHERE json_type(copie, '$.source')='object'"));
        EXPECT_EQ(sql::query_int(*db, "SELECT count(*) FROM copies WHERE json_extract(copie, '$.source.volume')=4242424242"),
                  2);
    }
    start("Europe/Paris");
    EXPECT_EQ(inodes(), written);
}

}  // namespace
}  // namespace quilmera
