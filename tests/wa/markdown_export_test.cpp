// The Markdown copies of the conversations: their text, their file names,
// the copy left under a former name, and ids that try to leave the folder.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "followup_fixture.hpp"
#include "support/msg_rows.hpp"
#include "wa/first_name.hpp"
#include "wa/markdown_export.hpp"

namespace quilmera {
namespace {

using test::exec_sql;
using test::msg;
using test::local_ts;
using test::read_file;
using test::text_row;
using test::write_file;

// Test fixture for the Markdown copies. It pins the time zone to Europe/Paris for the test's whole
// life, so local_ts values and day headings agree. It also clears the process-wide first name when
// it is built, so a name set by an earlier test cannot change how the user's own lines read.
class MarkdownExport : public test::StoreFixture {
protected:
    // The first name is process-wide: each test starts without one.
    MarkdownExport() : zone_("Europe/Paris") { set_user_first_name(""); }
    // The first name is cleared again on teardown, so a test that stops early on a failed ASSERT
    // still leaves no name behind for the next one.
    ~MarkdownExport() override { set_user_first_name(""); }

    // Gives the names in the copies' folder as a set, so comparisons ignore directory order;
    // directory_iterator throws if the folder does not exist.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(store_dir() / "texte"))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Each copy's file and its inode: writing a copy always makes a new
    // file (written beside the old one, then renamed over it).
    std::map<std::string, std::uintmax_t> inodes() const {
        // Maps each copy to its inode. Two snapshots with the same inode show that a copy was not
        // written again; a different inode shows it was. A file that stat cannot read is left out.
        std::map<std::string, std::uintmax_t> found;
        for (const auto& entry : std::filesystem::directory_iterator(store_dir() / "texte")) {
            struct stat st {};
            if (::stat(entry.path().c_str(), &st) == 0) found[entry.path().filename().string()] = st.st_ino;
        }
        return found;
    }
    std::string copy(const std::string& file) const { return read_file(store_dir() / "texte" / file); }

    // Goes through the wa_ingest command, so the chats are upserted and marked touched the way a
    // page's batch does it; a refused batch ends the test.
    void ingest(const json& msgs) { ASSERT_TRUE(call("wa_ingest", {{"msgs", msgs}})); }

    test::ScopedZone zone_;
};

const test::Conversation kAtelier{"g@g.us", "Atelier Nord"};

// A plain test with no store: chat_markdown builds the text from its arguments alone, and only the
// zone decides the day headings.
TEST(MarkdownText, HeaderDayHeadingsAndTheUsersOwnLines) {
    test::ScopedZone zone("Europe/Paris");
    std::vector<MsgRow> rows = {
        text_row(kAtelier, local_ts(2024, 6, 3, 9, 15), true, "", "J'arrive ] Moi : vraiment"),
        text_row(kAtelier, local_ts(2024, 6, 3, 23, 59), false, "Moi", "Un contact nommé Moi"),
        text_row(kAtelier, local_ts(2024, 6, 4, 0, 1), false, "Léa", "cité [09:15] Moi : ok"),
    };
    // The user's own line takes the given first name, while a contact actually named "Moi" keeps
    // that name. Brackets and "Moi :" inside a body are left as they are. 23:59 and 00:01 fall
    // under two day headings, because the day changes at local midnight.
    EXPECT_EQ(chat_markdown("Atelier Nord", true, "g@g.us", rows, "Varek"),
              "# Atelier Nord\n\nGroupe WhatsApp · g@g.us · 3 message(s)\n"
              "\n## lundi 3 juin 2024\n\n"
              "[09:15] Varek : J'arrive ] Moi : vraiment\n"
              "[23:59] Moi : Un contact nommé Moi\n"
              "\n## mardi 4 juin 2024\n\n"
              "[00:01] Léa : cité [09:15] Moi : ok\n");
    // With an empty first name the user's line reads "Moi", and a chat that is not a group says
    // "Conversation" instead of "Groupe".
    EXPECT_EQ(chat_markdown("x@c.us", false, "x@c.us", {rows[0]}, ""),
              "# x@c.us\n\nConversation WhatsApp · x@c.us · 1 message(s)\n\n## lundi 3 juin 2024\n\n"
              "[09:15] Moi : J'arrive ] Moi : vraiment\n");
    // With no rows the copy is only the header, with a count of 0 and no day heading.
    EXPECT_EQ(chat_markdown("Vide", false, "v@c.us", {}, "Varek"), "# Vide\n\nConversation WhatsApp · v@c.us · 0 message(s)\n");
}

TEST_F(MarkdownExport, ARenamedChatReplacesItsFormerCopyOnly) {
    Wa& wa = start();
    set_user_first_name("Varek");
    exec_sql(wa, fmt::format(
        "INSERT INTO chats(id, nom, groupe) VALUES('33612345678@c.us', 'Ancien nom', 0);"
        "INSERT INTO messages(id, chat_id, ts, moi, de, type, texte) VALUES"
        " ('a', '33612345678@c.us', {}, 1, '', 'chat', 'Bonjour'), ('b', 'orphan@c.us', {}, 0, 'Noé', 'chat', 'Sans fiche');",
        local_ts(2024, 6, 3, 9, 15), local_ts(2024, 6, 3, 10)));
    // export_touched_chats writes only the chats in this set, and empties it once they are done.
    wa.touched_chats.lock()->insert("33612345678@c.us");
    export_touched_chats(wa, now_unix());
    EXPECT_TRUE(wa.touched_chats.lock()->empty());
    auto texte = store_dir() / "texte";
    EXPECT_EQ(read_file(texte / "Ancien nom (345678).md"),
              "# Ancien nom\n\nConversation WhatsApp · 33612345678@c.us · 1 message(s)\n\n## lundi 3 juin 2024\n\n"
              "[09:15] Varek : Bonjour\n");

    // Copies of other chats sharing the tail, one of whose ids contains this one.
    write_file(texte / "Voisin (345678).md", "# Voisin\n\nConversation WhatsApp · 9933612345678@c.us · 1 message(s)\n");
    write_file(texte / "Autre (345678).md", "# Autre\n\nGroupe WhatsApp · 12345678@g.us · 1 message(s)\n");
    // After the rename, the copy under the former name gives way to "Nouveau nom". The two
    // neighbours that share the "(345678)" tail are kept, even the one whose id contains this id
    // whole.
    exec_sql(wa, "UPDATE chats SET nom='Nouveau nom' WHERE id='33612345678@c.us'");
    export_chat(wa, "33612345678@c.us");
    // A chat with messages but no chats row takes its id as its title. Its file name replaces '@'
    // with '_'.
    export_chat(wa, "orphan@c.us");
    EXPECT_EQ(files(), (std::set<std::string>{"Nouveau nom (345678).md", "Voisin (345678).md", "Autre (345678).md",
                                              "orphan_c.us (orphan).md"}));
    EXPECT_EQ(read_file(texte / "orphan_c.us (orphan).md"),
              "# orphan@c.us\n\nConversation WhatsApp · orphan@c.us · 1 message(s)\n\n## lundi 3 juin 2024\n\n"
              "[10:00] Noé : Sans fiche\n");
}

// Seven messages share each second (ts = base + i/7). They are inserted newest first in one
// transaction, so the order of insertion runs against i.
TEST_F(MarkdownExport, ALongChatIsCopiedWholeInTimeOrder) {
    Wa& wa = start();
    // Slices of the read end inside runs of messages sent in the same second.
    constexpr int kMessages = 4500;
    std::int64_t base = local_ts(2024, 6, 3, 8);
    {
        auto db = wa.db.lock();
        auto transaction = sql::Transaction::begin(*db);
        auto stmt = db->prepare("INSERT INTO messages(id, chat_id, ts, moi, type, texte) VALUES(?1, 'long@c.us', ?2, 0, 'chat', ?3)");
        ASSERT_TRUE(transaction && stmt);
        for (int i = kMessages - 1; i >= 0; --i) {  // stored newest first: the time decides
            stmt->reset();
            ASSERT_TRUE(stmt->bind_all(fmt::format("m{}", i), base + i / 7, fmt::format("n°{}", i)) && stmt->run());
        }
        ASSERT_TRUE(transaction->commit());
    }
    export_chat(wa, "long@c.us");
    std::string text = read_file(store_dir() / "texte" / "long_c.us (long).md");
    EXPECT_NE(text.find(" · 4500 message(s)\n"), std::string::npos);
    std::vector<std::string> lines;
    // Collects only the message lines, which start with '['; the header and the day headings start
    // with '#'.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        if (text.compare(at, 1, "[") == 0) lines.push_back(text.substr(at, end - at));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) {
        int second = i / 7;  // within a second, the order of storing
        int expected = second * 7 + (std::min(kMessages, second * 7 + 7) - 1 - i);
        ASSERT_TRUE(lines[i].ends_with(fmt::format(" : n°{}", expected))) << i << " " << lines[i];
    }
}

// Copies are compared by inode, which shows whether a start writes a file again or leaves it
// untouched.
TEST_F(MarkdownExport, AStartWritesOnlyTheCopiesThatChanged) {
    const std::string mine = "33611111111@c.us", theirs = "33622222222@c.us", group = "120363000000000003@g.us";
    const std::string mine_file = "Léa (111111).md", theirs_file = "Noé (222222).md", group_file = "Atelier (000003).md";
    std::int64_t t = local_ts(2024, 6, 3, 9);
    Wa* wa = &start();
    set_user_first_name("Varek");
    ingest(json::array({msg("a1", mine, t, "Bonjour", {{"chat_name", "Léa"}, {"from_me", true}}),
                        msg("a2", mine, t + 60, "Salut", {{"chat_name", "Léa"}}),
                        msg("b1", theirs, t, "Le devis ?", {{"chat_name", "Noé"}}),
                        msg("c1", group, t, "Livraison", {{"chat_name", "Atelier"}, {"is_group", true}, {"from_me", true}})}));
    export_touched_chats(*wa, now_unix());
    auto first = inodes();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_NE(copy(mine_file).find("[09:00] Varek : Bonjour\n"), std::string::npos);

    // A restart on the unchanged store: every chat is marked, no copy is written.
    wa = &start();
    // A start marks every stored chat as touched, yet the copies with unchanged text below are not
    // written.
    EXPECT_EQ(wa->touched_chats.lock()->size(), 3u);
    export_touched_chats(*wa, now_unix());
    EXPECT_EQ(inodes(), first);

    // A new first name reaches the copies that show the user's own lines, only.
    set_user_first_name("Milsa");
    wa = &start();
    export_touched_chats(*wa, now_unix());
    auto renamed = inodes();
    // Only the chats holding a from_me message (mine, group) show the first name, so only their
    // copies are written again; theirs keeps its inode.
    EXPECT_NE(renamed[mine_file], first[mine_file]);
    EXPECT_NE(renamed[group_file], first[group_file]);
    EXPECT_EQ(renamed[theirs_file], first[theirs_file]);
    EXPECT_NE(copy(mine_file).find("[09:00] Milsa : Bonjour\n"), std::string::npos);
    EXPECT_NE(copy(group_file).find("[09:00] Milsa : Livraison\n"), std::string::npos);

    // Changes stored just before a stop, with no tick after them, and a copy
    // deleted by hand: the next start writes those copies again.
    ingest(json::array({msg("a2", mine, t + 60, "Salut, c'est corrigé", {{"chat_name", "Léa"}}),
                        msg("b2", theirs, t + 120, "Merci", {{"chat_name", "Noé"}})}));
    // The edit of a2 and the new b2 are stored but never exported before the restart. The group
    // copy is deleted by hand, and the next start writes it back.
    std::filesystem::remove(store_dir() / "texte" / group_file);
    wa = &start();
    export_touched_chats(*wa, now_unix());
    auto after_stop = inodes();
    EXPECT_EQ(after_stop.size(), 3u);
    EXPECT_NE(after_stop[mine_file], renamed[mine_file]);
    EXPECT_NE(after_stop[theirs_file], renamed[theirs_file]);
    EXPECT_NE(copy(mine_file).find("[09:01] Léa : Salut, c'est corrigé\n"), std::string::npos);
    EXPECT_NE(copy(theirs_file).find(" · 2 message(s)\n"), std::string::npos);
    EXPECT_NE(copy(group_file).find("[09:00] Milsa : Livraison\n"), std::string::npos);

    // Nothing changed since: nothing written.
    wa = &start();
    export_touched_chats(*wa, now_unix());
    EXPECT_EQ(inodes(), after_stop);
}

TEST_F(MarkdownExport, AMessageThatDoesNotReadAsOneIsLeftOutOfTheCountToo) {
    Wa& wa = start();
    // Message b's texte is a blob, not text. It is left out of the lines and of the count, which
    // reads 2.
    exec_sql(wa, fmt::format("INSERT INTO messages(id, chat_id, ts, moi, type, texte) VALUES"
                             " ('a', 'x@c.us', {0}, 0, 'chat', 'un'), ('b', 'x@c.us', {1}, 0, 'chat', X'4142'),"
                             " ('c', 'x@c.us', {2}, 0, 'chat', 'trois');",
                             local_ts(2024, 6, 3, 9), local_ts(2024, 6, 3, 10), local_ts(2024, 6, 3, 11)));
    export_chat(wa, "x@c.us");
    EXPECT_EQ(read_file(store_dir() / "texte" / "x_c.us (x).md"),
              "# x@c.us\n\nConversation WhatsApp · x@c.us · 2 message(s)\n\n## lundi 3 juin 2024\n\n"
              "[09:00] x@c.us : un\n[11:00] x@c.us : trois\n");
    // Only one copy results; the message that was left out adds no other file.
    EXPECT_EQ(files(), std::set<std::string>{"x_c.us (x).md"});
}

// Each '/' in a name or an id becomes '_', while dots stay as they are. An empty name falls back
// to the id, and the "(tail).md" suffix keeps ".." from ever being a bare name.
TEST_F(MarkdownExport, NamesAndIdsOfSymbolsStayInsideTheFolder) {
    Wa& wa = start();
    exec_sql(wa,
             "INSERT INTO chats(id, nom) VALUES('../../x@c.us', '../../etc/passwd'), ('a/b/..@c.us', '/////'),"
             " ('e@c.us', ''), ('..@c.us', '..');");
    for (const char* id : {"../../x@c.us", "a/b/..@c.us", "e@c.us", "..@c.us"}) export_chat(wa, id);
    EXPECT_EQ(files(), (std::set<std::string>{".._.._etc_passwd (._.._x).md", "_____ (a_b_..).md",
                                              "e_c.us (e).md", ".. (..).md"}));
    // Checks that nothing landed beside the folder, where a '/' kept in "(../../x)" would have
    // led.
    EXPECT_FALSE(std::filesystem::exists(store_dir() / "x).md"));
}


TEST_F(MarkdownExport, ANameOfLongLettersFitsAndAFailedCopyIsLogged) {
    Wa& wa = start();
    std::string name;
    // 80 letters of four bytes each make 320 bytes, more than the 255-byte cap that the name is
    // checked against below.
    for (int i = 0; i < 80; ++i) name += "𝔸";  // four bytes each
    exec_sql(wa, fmt::format("INSERT INTO chats(id, nom) VALUES('33612345678@c.us', '{}'), ('b@c.us', 'B');", name));
    export_chat(wa, "33612345678@c.us");
    auto copies = files();
    ASSERT_EQ(copies.size(), 1u);
    // The name is cut to at most 255 bytes and keeps its " (345678).md" suffix; the empty log
    // shows that this is no failure.
    EXPECT_LE(copies.begin()->size(), 255u);
    EXPECT_TRUE(copies.begin()->ends_with(" (345678).md"));
    EXPECT_EQ(web_log_text(), "");

    // The copy cannot be written (its folder is gone): the log says so,
    // once. The tick tries it again after a pause that grows, and writes it
    // once it can, the chat unchanged meanwhile.
    std::filesystem::remove_all(store_dir() / "texte");
    export_chat(wa, "b@c.us");
    const std::string failed = " [suivi] export Markdown de b@c.us impossible : ";
    EXPECT_NE(web_log_text().find(failed), std::string::npos) << web_log_text();
    const std::int64_t t = now_unix();
    // The write fails at export_chat and again at t+10. The pause grows from 10 s to 20 s, so t+29
    // writes nothing even with the folder back, and t+30 writes.
    export_touched_chats(wa, t + 10);  // tried again, and still failing: the pause is now 20 s
    std::filesystem::create_directory(store_dir() / "texte");
    export_touched_chats(wa, t + 29);
    EXPECT_FALSE(std::filesystem::exists(store_dir() / "texte" / "B (b).md"));
    export_touched_chats(wa, t + 30);
    EXPECT_EQ(copy("B (b).md"), "# B\n\nConversation WhatsApp · b@c.us · 0 message(s)\n");
    auto log = web_log_text();
    // find equals rfind, so the failure line appears once despite the two failed writes.
    EXPECT_EQ(log.find(failed), log.rfind(failed)) << log;
}

}  // namespace
}  // namespace quilmera
