// Reply drafting: the input text, the reply's cleaning, and wa_draft
// answered later from a worker while the main thread goes on.

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "assistant/claude_fixture.hpp"
#include "assistant/drafts.hpp"
#include "support/msg_rows.hpp"
#include "wa/clock.hpp"
#include "wa/store_fixture.hpp"

namespace quilmera {
namespace {

using namespace std::chrono_literals;
using test::msg;

// This single conversation is shared by the rows built in DraftInput.
const test::Conversation kAna{"c", "Ana"};

TEST(DraftInput, FollowsTheFixedLayout) {
    // TZ=UTC fixes hours and dates: 1748937600 is 08:00 on 2025-06-03, and adding 3600 gives
    // 09:00.
    test::ScopedEnv utc("TZ", "UTC");
    DraftContext context{"mardi 3 juin 2025, 09:05", "Ana", false,
                         {test::text_row(kAna, 1748937600, false, "Ana", "Bonjour"), test::text_row(kAna, 1748941200, true, "", "Oui"),
                          test::text_row(kAna, 1749024000, false, "Ana", "Et alors ?")},
                         DraftItem{"rappel", "Confirmer le rendez-vous", "2025-06-05"}, "  sois bref \n"};
    // A dated line opens each new day, the user's own rows show as "Moi", the instruction is
    // trimmed, and the due date shows in parentheses.
    EXPECT_EQ(draft_input(context),
              "Maintenant : mardi 3 juin 2025, 09:05.\n"
              "Conversation « Ana » (privée). Derniers messages :\n"
              "— 2025-06-03 —\n"
              "[08:00] Ana : Bonjour\n"
              "[09:00] Moi : Oui\n"
              "— 2025-06-04 —\n"
              "[08:00] Ana : Et alors ?\n"
              "\nObjectif du message : tenir l'engagement ou confirmer le rendez-vous. "
              "Sujet du suivi : Confirmer le rendez-vous (échéance 2025-06-05).\n"
              "\nConsigne de l'utilisateur : sois bref\n"
              "\nÉcris le message à envoyer maintenant.");

    // A blank instruction drops its paragraph, an empty due date drops the parenthesis, and with
    // no rows the header stands alone; true prints "groupe".
    DraftContext bare{"lundi 2 juin 2025, 10:00", "Équipe", true, {}, DraftItem{"attente", "RIB", ""}, " \t"};
    EXPECT_EQ(draft_input(bare),
              "Maintenant : lundi 2 juin 2025, 10:00.\nConversation « Équipe » (groupe). Derniers messages :\n"
              "\nObjectif du message : relancer pour obtenir ce qui est attendu. Sujet du suivi : RIB.\n"
              "\nÉcris le message à envoyer maintenant.");

    // Types other than a_repondre, relance and attente get the engagement goal; "rappel" above
    // does too.
    EXPECT_EQ(draft_goal("a_repondre"), "répondre à sa demande");
    EXPECT_EQ(draft_goal("relance"), "relancer poliment la personne");
    EXPECT_EQ(draft_goal("autre"), "tenir l'engagement ou confirmer le rendez-vous");
}

TEST(DraftReply, LosesBlanksAndStraightQuotesAroundIt) {
    // Blanks, including no-break and ideographic spaces, and straight double quotes are stripped
    // from both ends until none remain. Guillemets and quotes inside the text stay.
    std::pair<std::string, std::string> cases[] = {
        {"\n\n \"Salut Ana, c'est noté !\" \n", "Salut Ana, c'est noté !"},
        {"\"\"« Bonjour »\"", "« Bonjour »"},
        {" \"\"  \"\" \n", ""},
        {"Il a dit \"oui\" hier", "Il a dit \"oui\" hier"},
        {"\u00a0Texte\u3000", "Texte"},
    };
    for (const auto& [reply, draft] : cases) EXPECT_EQ(clean_draft_reply(reply), draft) << reply;
}

class Drafts : public test::StoreFixture {
protected:
    // The tool is installed under the fixture's home before start() runs.
    Drafts() : claude_(home_.path()) { start(); }

    // Calls wa_draft as the shell page does; the answer comes later.
    std::future<Result<json>> draft(json args) {
        // The promise is shared, so the callback can still set it after draft has returned its
        // future.
        auto promise = std::make_shared<std::promise<Result<json>>>();
        // The call comes from the shell page of the main window, as a page would send it.
        PageCall pc{"wa_draft", std::move(args), false, {"main", "shell", "quilmera://localhost/index.html"}};
        app_.handle_page_call(pc, [promise](Result<json> r) { promise->set_value(std::move(r)); });
        return promise->get_future();
    }

    test::ClaudeFixture claude_;
};

TEST_F(Drafts, GivesTheToolThe40NewestMessagesAndTheItemAndAnswersTheCleanedReply) {
    test::ScopedEnv utc("TZ", "UTC");
    json batch = json::array();
    // Message i is timed at 08:00 UTC on 3 June plus i hours, so m5 falls at 13:00, m16 at
    // midnight on 4 June and m40 at midnight on 5 June.
    for (int i = 0; i < 45; ++i)
        batch.push_back(msg("m" + std::to_string(i), "33611111111@c.us", 1748937600 + i * 3600,
                            "message " + std::to_string(i), {{"chat_name", "Ana"}, {"sender", "Ana"}}));
    ASSERT_TRUE(call("wa_ingest", {{"msgs", batch}}));
    {
        auto db = app_.wa()->db.lock();
        // Item 7 is written straight into the table, with an empty due date.
        ASSERT_TRUE(db->exec("INSERT INTO suivis(id, type, quoi, echeance) VALUES(7, 'a_repondre', 'Envoyer le devis', '')"));
    }
    claude_.script({{"reply", "\n\"D'accord Ana, je t'envoie le devis.\"\n"}});

    auto answer = draft({{"chatId", "33611111111@c.us"}, {"itemId", 7}, {"instruction", "tutoie-la"}}).get();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "D'accord Ana, je t'envoie le devis.");

    auto calls = claude_.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The draft prompt is passed as the last argument, the system prompt.
    EXPECT_EQ(calls[0]["argv"].back(), kDraftPrompt);
    EXPECT_EQ(calls[0]["cwd"], store_dir().string());
    std::string input = calls[0]["stdin"];
    // Messages 0 to 4 are left out; the newline keeps this search from matching "message 44".
    EXPECT_EQ(input.find("message 4\n"), std::string::npos);
    auto first = input.find("— 2025-06-03 —\n[13:00] Ana : message 5\n");
    auto second_day = input.find("— 2025-06-04 —\n[00:00] Ana : message 16\n");
    ASSERT_NE(first, std::string::npos) << input;
    EXPECT_GT(second_day, first);
    EXPECT_TRUE(input.ends_with("— 2025-06-05 —\n[00:00] Ana : message 40\n[01:00] Ana : message 41\n[02:00] Ana : message 42\n"
                                "[03:00] Ana : message 43\n[04:00] Ana : message 44\n"
                                "\nObjectif du message : répondre à sa demande. Sujet du suivi : Envoyer le devis.\n"
                                "\nConsigne de l'utilisateur : tutoie-la\n"
                                "\nÉcris le message à envoyer maintenant."))
        << input;

    // An item that does not exist only shortens the input.
    ASSERT_TRUE(draft({{"chatId", "33611111111@c.us"}, {"itemId", 99}, {"instruction", ""}}).get());
    // Item 99 matches no row, so the goal paragraph is absent and the draft still succeeds.
    EXPECT_EQ(claude_.calls()[1]["stdin"].get<std::string>().find("Objectif"), std::string::npos);
}

TEST_F(Drafts, UnknownChatsAndToolErrorsAreTheAnswer) {
    // A null itemId is accepted, and a chat with no messages is refused before the tool runs.
    auto unknown = draft({{"chatId", "inconnu@c.us"}, {"itemId", nullptr}, {"instruction", ""}}).get();
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Conversation inconnue.");
    EXPECT_TRUE(claude_.calls().empty());

    ASSERT_TRUE(call("wa_ingest", {{"msgs", {msg("m1", "c@c.us", now_unix(), "salut")}}}));
    claude_.script({{"error", "limite atteinte"}});
    // The itemId key may be left out altogether.
    auto failed = draft({{"chatId", "c@c.us"}, {"instruction", ""}}).get();
    ASSERT_FALSE(failed);
    // The tool's error text becomes the answer unchanged.
    EXPECT_EQ(failed.error(), "limite atteinte");
}

TEST_F(Drafts, RunOffTheMainThreadAndSideBySide) {
    ASSERT_TRUE(call("wa_ingest", {{"msgs", {msg("m1", "c@c.us", now_unix(), "salut")}}}));
    // Each run sleeps 1.5 s, so the two drafts below overlap.
    claude_.script({{"sleep_ms", 1500}, {"reply", "ok"}});
    auto started = std::chrono::steady_clock::now();
    auto a = draft({{"chatId", "c@c.us"}, {"instruction", ""}});
    auto b = draft({{"chatId", "c@c.us"}, {"instruction", ""}});
    // Both calls came back to the caller at once, the tool still working.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    EXPECT_EQ(a.wait_for(0s), std::future_status::timeout);
    // The main thread still serves another page call while both drafts are running.
    EXPECT_EQ(*call("wa_ask_reset", json::object(), "shell"), nullptr);
    EXPECT_EQ(*a.get(), "ok");
    // Run side by side, the drafts finish near 1.5 s; one after the other they would take at least
    // 3 s.
    EXPECT_EQ(*b.get(), "ok");
    // Two runs of 1.5 s side by side, not one after the other.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2900ms);
}

}  // namespace
}  // namespace quilmera
