// The analysis batch's input text and the reading of the tool's reply,
// without a database.

#include <gtest/gtest.h>

#include "assistant/analysis_batch.hpp"
#include "assistant/analysis_reply.hpp"
#include "support/msg_rows.hpp"
#include "wa/clock.hpp"

namespace quilmera {
namespace {

using namespace date::literals;

// Unix time of a local hour on a day; the test takes the conversion as successful and dereferences
// it.
std::int64_t at(date::year_month_day day, int hour, int minute) { return *local_to_unix(day, hour, minute); }

const test::Conversation kAlice{"c1@c.us", "Alice"};
// The third field marks a group: its heading below reads "groupe" where Alice's reads
// "conversation privée".
const test::Conversation kAtelier{"g1@g.us", "Atelier", true};

TEST(AnalysisInput, HoldsSummaryConversationsItemsAndMessagesByConversation) {
    auto day = 2025_y / 6 / 3;
    AnalysisBatch batch;
    batch.day = "2025-06-03";
    batch.date_text = french_long_date(day);
    batch.old_summary = R"({"essentiel":"x","sujets":[]})";
    // The trailing 42 is not an object, yet it still yields a line, "- []  : ", with every field
    // empty.
    batch.old_conversations = json::parse(R"([{"chat_id":"c1@c.us","nom":"Alice","resume":"Devis en cours"},42])");
    // Item 9 has no contact, date or chat: its line keeps the empty slots and drops the due-date
    // part.
    batch.open_items = {{4, "relance", "Alice", "Relancer le devis", "2025-06-05", "c1@c.us"},
                        {9, "rappel", "", "Appeler", "", ""}};
    // A voice note's body is not shown: with no transcription it reads "[vocal 12 s, non
    // transcrit]", built from its duration.
    MsgRow voice = test::text_row(kAtelier, at(day, 9, 16), false, "Bruno", "ignoré", 11);
    voice.type = "ptt";
    voice.duree = 12;
    MsgRow answer = test::text_row(kAlice, at(day, 9, 20), true, "", "Envoyé", 12);
    answer.cite = "Alors ?";
    // Rows are given in time order, yet the input groups them by conversation, Alice's m10 and m12
    // before the group's m11; each row is tagged m plus its number.
    batch.rows = {test::text_row(kAlice, at(day, 9, 15), false, "", "Alors ?", 10), voice, answer};
    // Context from an earlier day carries its date ("2025-06-02 [21:40]"), context from the
    // analysed day only its time.
    batch.context["c1@c.us"] = {test::text_row(kAlice, at(2025_y / 6 / 2, 21, 40), false, "", "Tu as le devis ?", 3),
                                test::text_row(kAlice, at(day, 8, 0), true, "", "Je regarde", 5)};
    // An empty context list adds no "Contexte" block to the group's section.
    batch.context["g1@g.us"] = {};

    EXPECT_EQ(build_analysis_input(batch, "mardi 3 juin 2025, 18:00"),
              "Maintenant : mardi 3 juin 2025, 18:00.\n"
              "Journée analysée : mardi 3 juin 2025.\n"
              "\n"
              "## Résumé actuel de cette journée\n"
              "{\"essentiel\":\"x\",\"sujets\":[]}\n"
              "(à réécrire au format JSON demandé, en intégrant les nouveaux messages)\n"
              "\n"
              "## Fiches conversations déjà écrites pour cette journée\n"
              "- [c1@c.us] Alice : Devis en cours\n"
              "- []  : \n"
              "\n"
              "## Suivis ouverts\n"
              "#4 [relance] Alice : Relancer le devis — échéance 2025-06-05 (conversation c1@c.us)\n"
              "#9 [rappel]  : Appeler (conversation )\n"
              "\n"
              "## Nouveaux messages à intégrer\n"
              "\n"
              "### « Alice » (chat_id: c1@c.us) — conversation privée\n"
              "Contexte (messages précédents, déjà analysés) :\n"
              "2025-06-02 [21:40] Alice : Tu as le devis ?\n"
              "[08:00] Moi : Je regarde\n"
              "Nouveaux :\n"
              "(m10) [09:15] Alice : Alors ?\n"
              "(m12) [09:20] Moi : Envoyé (en réponse à « Alors ? »)\n"
              "\n"
              "### « Atelier » (chat_id: g1@g.us) — groupe\n"
              "(m11) [09:16] Bruno : [vocal 12 s, non transcrit]\n");

    // A batch with nothing but its date text still writes every heading, with a placeholder where
    // a part is empty, and ends right after the new-messages heading.
    AnalysisBatch empty;
    empty.date_text = "lundi 2 juin 2025";
    EXPECT_EQ(build_analysis_input(empty, "maintenant"),
              "Maintenant : maintenant.\nJournée analysée : lundi 2 juin 2025.\n\n"
              "## Résumé actuel de cette journée\n(aucun pour l'instant)\n"
              "(à réécrire au format JSON demandé, en intégrant les nouveaux messages)\n\n"
              "## Fiches conversations déjà écrites pour cette journée\n(aucune)\n\n"
              "## Suivis ouverts\n(aucun)\n\n## Nouveaux messages à intégrer\n");
}

TEST(AnalysisReply, MergesConversationsByChatIdAndKeepsUnusableParts) {
    json old = json::parse(R"([{"chat_id":"a","nom":"A","resume":"ancien","extra":1},{"chat_id":"b","resume":"b"}])");
    json reply = json::parse(R"({"conversations":[{"chat_id":"a","resume":"neuf"},{"nom":"sans id"},
        {"chat_id":""},{"chat_id":"c","resume":"c1"},{"chat_id":"c","resume":"c2"},"texte"]})");
    // Entry a is replaced whole (its nom and extra go), b is kept, entries with no usable chat_id
    // or that are not objects are dropped, and the later of the two c entries wins.
    EXPECT_EQ(merge_conversations(old, reply),
              json::parse(R"([{"chat_id":"a","resume":"neuf"},{"chat_id":"b","resume":"b"},
                              {"chat_id":"c","resume":"c2"}])"));
    // A conversations value that is not an array leaves the old list untouched.
    EXPECT_EQ(merge_conversations(old, json::parse(R"({"conversations":{"chat_id":"a"}})")), old);

    // A string summary is kept as given, spaces included, unless blank; a usable object is stored
    // as compact JSON with sorted keys; an object with no topics, a number or a missing key keeps
    // the old summary.
    struct Case {
        const char* reply;
        std::string summary;
    } cases[] = {
        {R"({"resume":"  texte  "})", "  texte  "},
        {R"({"resume":" \n "})", "ancien"},
        {R"({"resume":{"sujets":[]}})", "ancien"},
        {R"({"resume":{"sujets":[{"urgent":false,"titre":"T","points":["p"]}],"essentiel":"E","autre":1}})",
         R"({"autre":1,"essentiel":"E","sujets":[{"points":["p"],"titre":"T","urgent":false}]})"},
        {R"({"resume":12})", "ancien"},
        {R"({})", "ancien"},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_summary("ancien", json::parse(c.reply)), c.summary) << c.reply;
}

// Only an optional sign followed by decimal digits passes; INT64_MAX is accepted and one past it
// rejected, as are blanks, hex and decimals.
TEST(AnalysisReply, ParsesSignedDecimalIntegersStrictly) {
    EXPECT_EQ(parse_i64("42"), 42);
    EXPECT_EQ(parse_i64("+42"), 42);
    EXPECT_EQ(parse_i64("-7"), -7);
    EXPECT_EQ(parse_i64("9223372036854775807"), INT64_MAX);
    for (const char* bad : {"", "+", "-", "+-1", "4 2", " 42", "42a", "0x10", "9223372036854775808", "1.0"})
        EXPECT_EQ(parse_i64(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace quilmera
