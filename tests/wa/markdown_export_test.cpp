// The Markdown copies of the conversations: their text, their file names,
// the copy left under a former name, and ids that try to leave the folder.

#include <gtest/gtest.h>

#include "followup_fixture.hpp"
#include "wa/first_name.hpp"
#include "wa/markdown_export.hpp"

namespace quilmera {
namespace {

using test::exec_sql;
using test::local_ts;
using test::read_file;
using test::write_file;

class MarkdownExport : public test::StoreFixture {
protected:
    // The first name is process-wide: each test starts without one.
    MarkdownExport() : zone_("Europe/Paris") { set_user_first_name(""); }
    ~MarkdownExport() override { set_user_first_name(""); }

    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(store_dir() / "texte"))
            names.insert(entry.path().filename().string());
        return names;
    }

    test::ScopedZone zone_;
};

MsgRow row(std::int64_t ts, bool moi, std::string de, std::string texte) {
    MsgRow r;
    r.chat_id = "g@g.us";
    r.nom = "Atelier Nord";
    r.ts = ts;
    r.moi = moi;
    r.de = std::move(de);
    r.type = "chat";
    r.texte = std::move(texte);
    return r;
}

TEST(MarkdownText, HeaderDayHeadingsAndTheUsersOwnLines) {
    test::ScopedZone zone("Europe/Paris");
    std::vector<MsgRow> rows = {
        row(local_ts(2024, 6, 3, 9, 15), true, "", "J'arrive ] Moi : vraiment"),
        row(local_ts(2024, 6, 3, 23, 59), false, "Moi", "Un contact nommé Moi"),
        row(local_ts(2024, 6, 4, 0, 1), false, "Léa", "cité [09:15] Moi : ok"),
    };
    EXPECT_EQ(chat_markdown("Atelier Nord", true, "g@g.us", rows, "Varek"),
              "# Atelier Nord\n\nGroupe WhatsApp · g@g.us · 3 message(s)\n"
              "\n## lundi 3 juin 2024\n\n"
              "[09:15] Varek : J'arrive ] Moi : vraiment\n"
              "[23:59] Moi : Un contact nommé Moi\n"
              "\n## mardi 4 juin 2024\n\n"
              "[00:01] Léa : cité [09:15] Moi : ok\n");
    EXPECT_EQ(chat_markdown("x@c.us", false, "x@c.us", {rows[0]}, ""),
              "# x@c.us\n\nConversation WhatsApp · x@c.us · 1 message(s)\n\n## lundi 3 juin 2024\n\n"
              "[09:15] Moi : J'arrive ] Moi : vraiment\n");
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
    wa.touched_chats.lock()->insert("33612345678@c.us");
    export_touched_chats(wa);
    EXPECT_TRUE(wa.touched_chats.lock()->empty());
    auto texte = store_dir() / "texte";
    EXPECT_EQ(read_file(texte / "Ancien nom (345678).md"),
              "# Ancien nom\n\nConversation WhatsApp · 33612345678@c.us · 1 message(s)\n\n## lundi 3 juin 2024\n\n"
              "[09:15] Varek : Bonjour\n");

    // Copies of other chats sharing the tail, one of whose ids contains this one.
    write_file(texte / "Voisin (345678).md", "# Voisin\n\nConversation WhatsApp · 9933612345678@c.us · 1 message(s)\n");
    write_file(texte / "Autre (345678).md", "# Autre\n\nGroupe WhatsApp · 12345678@g.us · 1 message(s)\n");
    exec_sql(wa, "UPDATE chats SET nom='Nouveau nom' WHERE id='33612345678@c.us'");
    export_chat(wa, "33612345678@c.us");
    export_chat(wa, "orphan@c.us");
    EXPECT_EQ(files(), (std::set<std::string>{"Nouveau nom (345678).md", "Voisin (345678).md", "Autre (345678).md",
                                              "orphan_c.us (orphan).md"}));
    EXPECT_EQ(read_file(texte / "orphan_c.us (orphan).md"),
              "# orphan@c.us\n\nConversation WhatsApp · orphan@c.us · 1 message(s)\n\n## lundi 3 juin 2024\n\n"
              "[10:00] Noé : Sans fiche\n");
}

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
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        if (text.compare(at, 1, "[") == 0) lines.push_back(text.substr(at, end - at));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) {
        int second = i / 7;  // within a second, the order of storing
        int expected = second * 7 + (std::min(kMessages, second * 7 + 7) - 1 - i);
        ASSERT_TRUE(lines[i].ends_with(fmt::format(" : n°{}", expected))) << i << " " << lines[i];
    }
}

TEST_F(MarkdownExport, NamesAndIdsOfSymbolsStayInsideTheFolder) {
    Wa& wa = start();
    exec_sql(wa,
             "INSERT INTO chats(id, nom) VALUES('../../x@c.us', '../../etc/passwd'), ('a/b/..@c.us', '/////'),"
             " ('e@c.us', ''), ('..@c.us', '..');");
    for (const char* id : {"../../x@c.us", "a/b/..@c.us", "e@c.us", "..@c.us"}) export_chat(wa, id);
    EXPECT_EQ(files(), (std::set<std::string>{".._.._etc_passwd (._.._x).md", "_____ (a_b_..).md",
                                              "e_c.us (e).md", ".. (..).md"}));
    EXPECT_FALSE(std::filesystem::exists(store_dir() / "x).md"));
}


TEST_F(MarkdownExport, ANameOfLongLettersFitsAndAFailedCopyIsLogged) {
    Wa& wa = start();
    std::string name;
    for (int i = 0; i < 80; ++i) name += "𝔸";  // four bytes each
    exec_sql(wa, fmt::format("INSERT INTO chats(id, nom) VALUES('33612345678@c.us', '{}'), ('b@c.us', 'B');", name));
    export_chat(wa, "33612345678@c.us");
    auto copies = files();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_LE(copies.begin()->size(), 255u);
    EXPECT_TRUE(copies.begin()->ends_with(" (345678).md"));
    EXPECT_EQ(web_log_text(), "");

    // The copy cannot be written (its folder is gone): the log says so.
    std::filesystem::remove_all(store_dir() / "texte");
    export_chat(wa, "b@c.us");
    EXPECT_NE(web_log_text().find(" [suivi] export Markdown de b@c.us impossible : "), std::string::npos)
        << web_log_text();
}

}  // namespace
}  // namespace quilmera
