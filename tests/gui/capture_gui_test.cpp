// The WhatsApp capture end to end in the real app: the capture scripts run
// in a mock WhatsApp Web page (served over https, with a stand-in page
// library, see support/mock_whatsapp.hpp), and what they hand over is
// checked in suivi.db and the web log.

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "support/mock_whatsapp.hpp"
#include "support/process_state.hpp"

namespace quilmera {
namespace {

using test::MockWhatsApp;
using test::occurrences;
using test::VirtualDisplay;

std::string msg_id(const std::string& chat, const std::string& key, bool from_me = false) {
    return std::string(from_me ? "true_" : "false_") + chat + "_" + key;
}

std::string text_of(sql::Db& db, const std::string& id) {
    auto rows = sql::read_text_column(db, "SELECT coalesce(texte, '<null>') FROM messages WHERE id=?1", id);
    return rows.empty() ? "<absent>" : rows[0];
}

std::string column_of(sql::Db& db, const std::string& column, const std::string& id) {
    auto rows = sql::read_text_column(
        db, "SELECT coalesce(CAST(" + column + " AS TEXT), '<null>') FROM messages WHERE id=?1", id);
    return rows.empty() ? "<absent>" : rows[0];
}

std::int64_t count_of(sql::Db& db, const std::string& where) {
    return sql::query_int(db, "SELECT count(*) FROM messages WHERE " + where).value_or(-1);
}

// Polls until `done` holds, for at most `timeout`.
template <class F>
bool eventually(F done, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

constexpr const char* kLong = "33600000001@c.us";
constexpr const char* kFiveHundred = "33600000002@c.us";
constexpr const char* kEqualTimes = "33600000003@c.us";
constexpr const char* kBrokenPage = "33600000004@c.us";
constexpr const char* kAnchored = "33600000005@c.us";
constexpr const char* kTypes = "33600000020@c.us";
constexpr const char* kGroup = "120363000000000001@g.us";
constexpr const char* kVoice = "33600000030@c.us";

// The first full read: history read back page by page, every kind of
// message turned into its text, odd message objects coped with, skipped
// chats and types left out, fresh voice notes fetched and transcribed.
const char* kFullReadSetup = R"(
const W = mockWa, now = Math.floor(Date.now() / 1000), day = 86400;

W.chat('33600000001@c.us', {t: now - 3600, formattedTitle: 'Long'});
W.fill('33600000001@c.us', 'L', 1234, now - 400 * day, 60);
W.chat('33600000002@c.us', {t: now - 3700, formattedTitle: 'Cinq cents'});
W.fill('33600000002@c.us', 'F', 500, now - 300 * day, 60);
// Numbers 95 to 105 share one time, across the first page's oldest end.
W.chat('33600000003@c.us', {t: now - 3800, formattedTitle: 'Égalités'});
for (let i = 0; i < 600; i++)
  W.msg('33600000003@c.us', 'E' + i,
        {type: 'chat', t: now - 200 * day + (i < 95 ? i : i <= 105 ? 95 : i) * 60, body: 'égal ' + i});
W.chat('33600000004@c.us', {t: now - 3900, formattedTitle: 'Panne'});
W.fill('33600000004@c.us', 'P', 700, now - 100 * day, 60);
W.failPage('33600000004@c.us', 2, 'page indisponible');
// A first page of 499: the library leaves out its anchor, the newest
// message, while it is not loaded.
W.chat('33600000005@c.us', {t: now - 4000, formattedTitle: 'Ancre'});
W.fill('33600000005@c.us', 'A', 1200, now - 50 * day, 60);
W.anchor('33600000005@c.us', 'A1199', false);

for (const id of ['status@broadcast', '33600000009@broadcast', '120363000000000009@newsletter']) {
  W.chat(id, {t: now - 60, name: 'à ignorer'});
  W.msg(id, 'S1', {type: 'chat', t: now - 60, body: 'jamais lu'});
}

// Chat names and their fallbacks.
const names = [
  ['33600000010@c.us', {formattedTitle: 'Titre', name: 'Nom caché'}],
  ['33600000011@c.us', {name: 'Nom'}],
  ['33600000012@c.us', {contact: {name: 'Contact du chat', pushname: 'caché'}}],
  ['33600000013@c.us', {contact: {pushname: 'Pseudo'}}],
  ['33600000014@c.us', {model: null}],
  ['33600000015@c.us', {model: new Error('chat absent')}],
  ['33600000016@c.us', {}],
];
W.contact('33600000014@c.us', {verifiedName: 'Entreprise vérifiée'});
W.contact('33600000016@c.us', new Error('contact absent'));
for (const [id, fields] of names) {
  W.chat(id, Object.assign({t: now - 5000}, fields));
  W.msg(id, 'N', {type: 'chat', t: now - 5000, body: 'nom'});
}

// Every row of the text table, skipped types, quotes, cuts, odd objects.
const T = '33600000020@c.us';
W.chat(T, {t: now - 100, formattedTitle: 'Types'});
let t = now - 4000;
const add = (key, fields) => W.msg(T, key, Object.assign({t: t++, notifyName: 'Tess'}, fields));
add('chat', {type: 'chat', body: 'Bonjour'});
add('chat_empty', {type: 'chat'});
add('image', {type: 'image', caption: 'Le devis'});
add('image_bare', {type: 'image', body: '/9j/AAAA'});
add('video', {type: 'video', caption: 'Visite'});
add('gif', {type: 'gif'});
add('document', {type: 'document', filename: 'devis.pdf', caption: 'signé'});
add('document_bare', {type: 'document'});
add('location', {type: 'location', loc: 'Lyon'});
add('location_bare', {type: 'location'});
add('vcard', {type: 'vcard', vcardFormattedName: 'Marc'});
add('vcard_bare', {type: 'vcard'});
add('multi_vcard', {type: 'multi_vcard'});
add('poll', {type: 'poll_creation', pollName: 'Réunion ?'});
add('poll_bare', {type: 'poll_creation'});
add('audio', {type: 'audio', t: now - 90 * day, body: 'AAAA'});
add('other_caption', {type: 'list', caption: 'Menu', body: 'corps'});
add('other_body', {type: 'buttons_response', body: 'Oui'});
add('other_jpeg', {type: 'product', body: '/9j/4AAQ'});
add('other_long', {type: 'template', body: 'x'.repeat(2000)});
add('other_1999', {type: 'template', body: 'y'.repeat(1999)});
add('no_type', {body: 'sans type'});
for (const type of ['e2e_notification', 'notification_template', 'gp2', 'protocol', 'ciphertext', 'revoked',
                    'sticker', 'reaction', 'call_log', 'broadcast_notification', 'notification', 'debug',
                    'unknown', 'pinned_message', 'keep_in_chat'])
  add('skip_' + type, {type, body: 'jamais stocké'});
add('skip_flagged', {type: 'chat', body: 'jamais stocké', isNotification: true});
add('quote_chat', {type: 'chat', body: 'R', quotedMsg: {type: 'chat', body: 'Question ?'}});
add('quote_caption', {type: 'chat', body: 'R', quotedMsg: {type: 'image', caption: 'Photo du chantier'}});
add('quote_media', {type: 'chat', body: 'R', quotedMsg: {type: 'ptt', body: 'AAAA'}});
add('quote_untyped', {type: 'chat', body: 'R', quotedMsg: {body: 'texte'}});
add('quote_long', {type: 'chat', body: 'R', quotedMsg: {type: 'chat', body: 'q'.repeat(310)}});
add('body_long', {type: 'chat', body: 'b'.repeat(25000)});
add('own', {type: 'chat', body: 'de moi', fromMe: true});
add('number_body', {type: 'chat', body: 42});
add('object_time', {type: 'chat', body: 'heure objet', t: {h: 1}});
add('quotes"and\'slashes/\\', {type: 'chat', body: 'id piquant'});
add('no_sender', {type: 'chat', body: 'sans nom', notifyName: undefined});
const throwing = add('throws', {type: 'chat', body: 'x'});
Object.defineProperty(throwing, 'type', {get() { throw new Error('champ illisible'); }});
W.put(T, {type: 'chat', body: 'sans id', t: t++});
W.put(T, null);

// Senders in a group.
const G = '120363000000000001@g.us';
W.chat(G, {t: now - 200, formattedTitle: 'Chantier'});
W.contact('33630000001@c.us', {name: 'Alice Martin', pushname: 'alice'});
W.contact('33630000005@c.us', new Error('contact absent'));
const inGroup = (key, fields) => W.msg(G, key, Object.assign({type: 'chat', t: t++, body: key}, fields));
inGroup('contact', {author: '33630000001@c.us', notifyName: 'caché'});
inGroup('author_object', {author: {_serialized: '33630000001@c.us', user: '33630000001'}});
inGroup('notify', {author: '33630000002@c.us', notifyName: 'Bob'});
inGroup('sender_object', {author: '33630000003@c.us', senderObj: {pushname: 'Chloé'}});
inGroup('bare', {author: '33630000004@c.us'});
inGroup('contact_throws', {author: '33630000005@c.us', notifyName: 'Dina'});
inGroup('own', {fromMe: true});

// Voice notes: fresh, old, failing, and one whose id is no file name.
const V = '33600000030@c.us';
W.chat(V, {t: now - 300, formattedTitle: 'Vocaux'});
W.msg(V, 'fresh', {type: 'ptt', t: now - day, duration: 1, notifyName: 'Vic'});
W.msg(V, 'old', {type: 'ptt', t: now - 40 * day, duration: 1, notifyName: 'Vic'});
W.msg(V, 'failing', {type: 'audio', t: now - 2 * day, duration: 1, notifyName: 'Vic'});
W.msg(V, '../../../../evil', {type: 'ptt', t: now - 3 * day, duration: 1, notifyName: 'Vic'});
W.media(W.messageId(V, 'fresh'), '/note.ogg');
W.media(W.messageId(V, 'old'), '/note.ogg');
W.media(W.messageId(V, 'failing'), new Error('réseau coupé'));
W.media(W.messageId(V, '../../../../evil'), '/note.ogg');

// Messages the pass reads: all of the chats read, but the broken page's 200
// and the anchor left out.
return 1234 + 500 + 600 + 500 + 1199 + names.length + W.count(T) + W.count(G) + W.count(V);
)";

TEST(CaptureGui, FirstFullReadStoresTheWholeHistory) {
    VirtualDisplay display;
    MockWhatsApp wa(display);
    ASSERT_TRUE(wa.wait_log("script chargé, WPP=object"));
    auto setup = wa.page(kFullReadSetup);
    ASSERT_FALSE(setup.contains("err")) << setup;
    ASSERT_EQ(test::answer_value(wa.page("mockWa.ready()")), nullptr);
    ASSERT_TRUE(wa.wait_log("synchro : ")) << wa.capture_log();
    std::string log = wa.capture_log();

    auto db = wa.db();
    // Paging: 1,234 in three pages, exactly 500 in one full page, equal
    // times resolved on the first of them, a failing page, a first page of
    // 499; each read ends on an empty page, not on a short one.
    EXPECT_EQ(count_of(db, "chat_id='33600000001@c.us'"), 1234);
    EXPECT_EQ(count_of(db, "chat_id='33600000002@c.us'"), 500);
    EXPECT_EQ(count_of(db, "chat_id='33600000003@c.us'"), 600);
    EXPECT_EQ(count_of(db, "chat_id='33600000004@c.us'"), 500);
    EXPECT_EQ(count_of(db, "chat_id='33600000005@c.us'"), 1199);
    auto asked = wa.page(R"(
        const out = {};
        for (const [, chat, options] of mockWa.named('getMessages'))
          (out[chat] = out[chat] || []).push(options);
        return out;)")["ok"];
    EXPECT_EQ(asked[kLong], json::parse(R"([{"count": 500},
        {"count": 500, "direction": "before", "id": "false_33600000001@c.us_L734"},
        {"count": 500, "direction": "before", "id": "false_33600000001@c.us_L234"},
        {"count": 500, "direction": "before", "id": "false_33600000001@c.us_L0"}])"));
    EXPECT_EQ(asked[kFiveHundred], json::parse(R"([{"count": 500},
        {"count": 500, "direction": "before", "id": "false_33600000002@c.us_F0"}])"));
    EXPECT_EQ(asked[kEqualTimes], json::parse(R"([{"count": 500},
        {"count": 500, "direction": "before", "id": "false_33600000003@c.us_E100"},
        {"count": 500, "direction": "before", "id": "false_33600000003@c.us_E0"}])"));
    EXPECT_EQ(asked[kAnchored], json::parse(R"([{"count": 500},
        {"count": 500, "direction": "before", "id": "false_33600000005@c.us_A700"},
        {"count": 500, "direction": "before", "id": "false_33600000005@c.us_A200"},
        {"count": 500, "direction": "before", "id": "false_33600000005@c.us_A0"}])"));
    EXPECT_EQ(asked[kBrokenPage].size(), 2u);
    for (const char* skipped : {"status@broadcast", "33600000009@broadcast", "120363000000000009@newsletter"})
        EXPECT_FALSE(asked.contains(skipped)) << skipped;
    EXPECT_NE(log.find("lecture Panne : page indisponible (page 2)\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("wa-js a planté"), std::string::npos) << log;
    EXPECT_NE(log.find("  page 3 : 234 message(s), jusqu’au "), std::string::npos);
    EXPECT_NE(log.find("  page 2 : 100 message(s), jusqu’au "), std::string::npos);
    EXPECT_NE(log.find("  page 1 : 499 message(s), jusqu’au "), std::string::npos);
    EXPECT_NE(log.find("  page 3 : 200 message(s), jusqu’au "), std::string::npos);

    // Chat names and their fallbacks; skipped chats never stored.
    EXPECT_EQ(sql::read_text_column(db, "SELECT id || '=' || nom FROM chats WHERE id LIKE '336000000__@c.us' "
                                        "AND id >= '33600000010' AND id < '33600000020' ORDER BY id"),
              (std::vector<std::string>{"33600000010@c.us=Titre", "33600000011@c.us=Nom",
                                        "33600000012@c.us=Contact du chat", "33600000013@c.us=Pseudo",
                                        "33600000014@c.us=Entreprise vérifiée", "33600000015@c.us=33600000015",
                                        "33600000016@c.us=33600000016"}));
    EXPECT_EQ(sql::query_int(db, "SELECT count(*) FROM chats WHERE id LIKE '%broadcast' OR id LIKE '%newsletter'"),
              0);

    // The text of every kind of message.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"chat", "Bonjour"},
        {"chat_empty", ""},
        {"image", "[photo] Le devis"},
        {"image_bare", "[photo]"},
        {"video", "[vidéo] Visite"},
        {"gif", "[vidéo]"},
        {"document", "[document : devis.pdf] signé"},
        {"document_bare", "[document : fichier]"},
        {"location", "[position partagée] Lyon"},
        {"location_bare", "[position partagée]"},
        {"vcard", "[fiche contact : Marc]"},
        {"vcard_bare", "[fiche contact : ]"},
        {"multi_vcard", "[fiches contact]"},
        {"poll", "[sondage] Réunion ?"},
        {"poll_bare", "[sondage] "},
        {"audio", ""},
        {"other_caption", "Menu"},
        {"other_body", "Oui"},
        {"other_jpeg", "[product]"},
        {"other_long", "[template]"},
        {"other_1999", std::string(1999, 'y')},
        {"no_type", "sans type"},
        {"number_body", "42"},
        {"quotes\"and'slashes/\\", "id piquant"},
    };
    for (const auto& [key, text] : texts) EXPECT_EQ(text_of(db, msg_id(kTypes, key)), text) << key;
    EXPECT_EQ(column_of(db, "type", msg_id(kTypes, "no_type")), "chat");
    EXPECT_EQ(count_of(db, "id LIKE '%\\_skip\\_%' ESCAPE '\\'"), 0);
    EXPECT_EQ(text_of(db, msg_id(kTypes, "object_time")), "<absent>");  // no time: not stored
    EXPECT_EQ(occurrences(log, "norm: champ illisible\n"), 1) << log;
    EXPECT_EQ(occurrences(log, "norm: "), 1) << log;

    // Quotes and cuts (in UTF-16 units).
    const std::vector<std::pair<std::string, std::string>> quotes = {
        {"quote_chat", "Question ?"},
        {"quote_caption", "Photo du chantier"},
        {"quote_media", "[ptt]"},
        {"quote_untyped", "[média]"},
        {"quote_long", std::string(300, 'q')},
        {"chat", ""},
    };
    for (const auto& [key, quote] : quotes) EXPECT_EQ(column_of(db, "cite", msg_id(kTypes, key)), quote) << key;
    EXPECT_EQ(text_of(db, msg_id(kTypes, "body_long")), std::string(20000, 'b'));

    // Senders.
    const std::vector<std::tuple<std::string, std::string, bool>> senders = {
        {kGroup, "contact", false},       {kGroup, "author_object", false}, {kGroup, "notify", false},
        {kGroup, "sender_object", false}, {kGroup, "bare", false},          {kGroup, "contact_throws", false},
        {kGroup, "own", true},            {kTypes, "chat", false},          {kTypes, "no_sender", false},
        {kTypes, "own", true},
    };
    std::vector<std::string> got;
    for (const auto& [chat, key, own] : senders) got.push_back(column_of(db, "de", msg_id(chat, key, own)));
    EXPECT_EQ(got, (std::vector<std::string>{"Alice Martin", "Alice Martin", "Bob", "Chloé", "33630000004", "Dina",
                                             "", "Tess", "Types", ""}));
    EXPECT_EQ(column_of(db, "moi", msg_id(kTypes, "own", true)), "1");
    EXPECT_EQ(sql::query_int(db, "SELECT groupe FROM chats WHERE id=?1", std::string(kGroup)), 1);

    // Voice notes: fresh ones fetched once and transcribed by way of the
    // real ffmpeg, the old one never asked for, a failed download marked.
    EXPECT_TRUE(eventually([&] {
        auto again = wa.db();
        return count_of(again, "chat_id='33600000030@c.us' AND audio_etat IN ('fait', 'echec')") == 3;
    })) << test::web_log(wa.home());
    auto states = sql::read_text_column(
        db, "SELECT substr(id, 24) || ':' || coalesce(audio_etat, '-') FROM messages "
            "WHERE chat_id='33600000030@c.us' ORDER BY id");
    EXPECT_EQ(states, (std::vector<std::string>{"../../../../evil:fait", "failing:echec", "fresh:fait", "old:-"}));
    EXPECT_EQ(column_of(db, "transcription", msg_id(kVoice, "fresh")), "Rappelle-moi pour le devis");
    EXPECT_EQ(wa.page("return mockWa.named('downloadMedia').map(c => c[1].slice(23))")["ok"],
              json({"../../../../evil", "failing", "fresh"}));
    log = wa.capture_log();
    EXPECT_NE(log.find("vocal c.us_failing : réseau coupé\n"), std::string::npos) << log;
    // The odd id's file stays in the store's audio folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(wa.home())) {
        if (entry.path().filename().string().find("evil") == std::string::npos) continue;
        EXPECT_EQ(entry.path().parent_path(), wa.store_dir() / "audio") << entry.path();
    }

    // The end of the first read.
    EXPECT_NE(log.find("première lecture : tout l’historique disponible\nliste des conversations…\n"),
              std::string::npos);
    EXPECT_NE(log.find("synchro : " + setup["ok"].dump() + " message(s) depuis 1970-01-01T00:00:00.000Z\n"),
              std::string::npos) << setup << log.substr(log.find("synchro : "));
    auto web_log = test::web_log(wa.home());
    EXPECT_NE(web_log.find(" [suivi] historique complet enregistré\n"), std::string::npos);
}


// Voice notes still queued when their document goes away (a reload in the
// middle of slow downloads) are fetched by the next document, from the
// store, even when its pass reads none of their chats: every recent note
// once, one download at a time, newest first, a long chat id's note too.
TEST(CaptureGui, VoiceNotesLeftQueuedAreFetchedByTheNextDocument) {
    VirtualDisplay display;
    MockWhatsApp wa(display);
    // The notes, their audio, but no chat listed.
    const std::string notes_setup = R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), day = 86400;
        const V = '33600000030@c.us', L = '7'.repeat(3000) + '@g.us';
        W.msg(L, 'long', {type: 'ptt', t: now - 120, duration: 1, author: '33630000001@c.us'});
        for (let i = 0; i < 6; i++) W.msg(V, 'v' + i, {type: 'ptt', t: now - (i + 1) * 3600, duration: 1});
        W.msg(V, 'old', {type: 'ptt', t: now - 40 * day, duration: 1});
        for (const key of ['v0', 'v1', 'v2', 'v3', 'v4', 'v5', 'old']) W.media(W.messageId(V, key), '/note.ogg');
        W.media(W.messageId(L, 'long'), '/note.ogg');)";
    auto first = wa.page(notes_setup + R"(
        W.chat(V, {t: now - 60, formattedTitle: 'Vocaux'});
        W.chat(L, {t: now - 60, formattedTitle: 'Groupe au long nom'});
        W.mediaDelay(3600 * 1000);  // no download ends before the reload
        W.ready();)");
    ASSERT_TRUE(first.contains("ok")) << first;
    ASSERT_TRUE(wa.wait_log("synchro : 8 message(s)")) << wa.capture_log();
    ASSERT_TRUE(eventually([&] { return wa.page("return mockWa.named('downloadMedia').length")["ok"] == 1; }));
    {
        auto db = wa.db();
        EXPECT_EQ(count_of(db, "type='ptt' AND audio_etat IS NULL"), 8);
    }

    // The next document lists no chat: its pass reads nothing.
    ASSERT_TRUE(wa.reload());
    auto second = wa.page(notes_setup + R"(
        W.ready();)");
    ASSERT_TRUE(second.contains("ok")) << second;
    const std::string voice = "33600000030@c.us", group = std::string(3000, '7') + "@g.us";
    EXPECT_TRUE(eventually([&] {
        auto db = wa.db();
        return count_of(db, "audio_etat='fait'") == 7;
    }, std::chrono::seconds(60))) << test::web_log(wa.home());
    EXPECT_TRUE(wa.wait_log("synchro : 0 message(s)")) << wa.capture_log();
    json fetched = json::array({msg_id(group, "long")});
    for (int i = 0; i < 6; ++i) fetched.push_back(msg_id(voice, "v" + std::to_string(i)));
    EXPECT_EQ(wa.page("return mockWa.named('downloadMedia').map(c => c[1])")["ok"], fetched);
    EXPECT_EQ(wa.page("return mockWa.downloads.most")["ok"], 1);
    auto db = wa.db();
    EXPECT_EQ(sql::read_text_column(db, "SELECT substr(id, -5) || ':' || coalesce(audio_etat, '-') FROM messages "
                                        "ORDER BY ts DESC"),
              (std::vector<std::string>{"_long:fait", "us_v0:fait", "us_v1:fait", "us_v2:fait", "us_v3:fait",
                                        "us_v4:fait", "us_v5:fait", "s_old:-"}));
    EXPECT_EQ(column_of(db, "transcription", msg_id(group, "long")), "Rappelle-moi pour le devis");
    // The long id's file has a name a folder can hold, in the audio folder.
    std::filesystem::path file = column_of(db, "audio", msg_id(group, "long"));
    EXPECT_EQ(file.parent_path(), wa.store_dir() / "audio");
    EXPECT_LE(file.filename().string().size(), 255u);
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
}

// The application killed while whisper-cli runs (one that never ends): the
// program and the helper it started end with the application.
TEST(CaptureGui, AKilledAppLeavesNoTranscriptionBehind) {
    VirtualDisplay display;
    MockWhatsApp wa(display);
    wa.whisper().script({{"sleep_ms", 3600000}, {"sleeper_ms", 3600000}});
    auto setup = wa.page(R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), V = '33600000030@c.us';
        W.chat(V, {t: now - 60, formattedTitle: 'Vocaux'});
        W.msg(V, 'fresh', {type: 'ptt', t: now - 60, duration: 1});
        W.media(W.messageId(V, 'fresh'), '/note.ogg');
        W.ready();)");
    ASSERT_TRUE(setup.contains("ok")) << setup;
    ASSERT_TRUE(eventually([&] { return !wa.whisper().calls().empty(); }, std::chrono::seconds(60)))
        << test::web_log(wa.home());
    auto call = wa.whisper().calls().at(0);
    const int whisper = call["pid"], helper = call["sleeper_pid"];
    ASSERT_TRUE(test::process_running(whisper));
    ASSERT_TRUE(test::process_running(helper));

    ASSERT_EQ(::kill(wa.app().pid(), SIGKILL), 0);
    EXPECT_TRUE(test::wait_until_gone(whisper, std::chrono::seconds(10)));
    EXPECT_TRUE(test::wait_until_gone(helper, std::chrono::seconds(10)));
    for (int pid : {whisper, helper})
        if (test::process_running(pid)) ::kill(pid, SIGKILL);
}

// Shell-page listeners that keep every payload of the named events.
void record_events(MockWhatsApp& wa, const std::vector<std::string>& events) {
    for (const auto& event : events)
        wa.app().eval("shell", "window.got = window.got || {}; got[" + json(event).dump() + "] = []; "
                               "await __QUILMERA__.event.listen(" + json(event).dump() + ", e => got[" +
                                   json(event).dump() + "].push(e.payload))");
}

json recorded(MockWhatsApp& wa, const std::string& event) {
    return wa.app().eval("shell", "return got[" + json(event).dump() + "]")["ok"];
}

// Incremental passes from the newest stored time less 15 minutes, live and
// edited messages, and the two hooks through which the core opens chats and
// sends texts.
TEST(CaptureGui, IncrementalPassesLiveMessagesAndHooks) {
    VirtualDisplay display;
    MockWhatsApp wa(display);
    const std::string A = "33600000001@c.us";
    auto first = wa.page(R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), A = '33600000001@c.us';
        W.chat(A, {t: now - 3600, formattedTitle: 'Élodie'});
        for (let i = 0; i < 10; i++) W.msg(A, 'A' + i, {type: 'chat', t: now - 36000 + i * 60, body: 'avant ' + i});
        W.msg(A, 'gone', {type: 'chat', t: now - 40000, body: 'disparu ensuite'});
        W.recordCore();
        W.ready();
        return now - 36000 + 540;)");
    ASSERT_TRUE(first.contains("ok")) << first;
    ASSERT_TRUE(wa.wait_log("synchro : 11 message(s)")) << wa.capture_log();
    const std::int64_t newest = first["ok"];
    // A pass's batches say that they come from a pass: it would read them
    // again, while a live message or an edit comes once.
    auto from_pass = [&] { return wa.page("return mockWa.core('wa_ingest').map(args => args.fromPass)")["ok"]; };
    EXPECT_EQ(from_pass(), json::array({true})) << from_pass();

    // The next document reads only what changed since the newest stored
    // message, less 15 minutes, and only chats active since then.
    ASSERT_TRUE(wa.reload());
    auto second = wa.page(R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), A = '33600000001@c.us', T = )" +
                          std::to_string(newest) + R"(;
        W.chat(A, {t: now, formattedTitle: 'Élodie'});
        for (let i = 0; i < 10; i++) W.msg(A, 'A' + i, {type: 'chat', t: now - 36000 + i * 60, body: 'avant ' + i});
        W.msg(A, 'before_overlap', {type: 'chat', t: T - 901, body: 'trop ancien'});
        W.msg(A, 'in_overlap', {type: 'chat', t: T - 900, body: 'dans le recouvrement'});
        W.msg(A, 'new', {type: 'chat', t: now - 60, body: 'nouveau'});
        W.chat('33600000002@c.us', {t: T - 901, formattedTitle: 'Inactif'});
        W.msg('33600000002@c.us', 'b', {type: 'chat', t: now - 10, body: 'jamais lu'});
        for (let i = 0; i < 5000; i++) W.chat('3361' + String(i).padStart(7, '0') + '@c.us', {t: T - 5000});
        W.chat('33600000003@c.us', {t: now - 5, formattedTitle: 'Bavard'});
        W.fill('33600000003@c.us', 'C', 450, now - 4500, 10);
        W.recordCore();
        W.ready();
        return new Date((T - 900) * 1000).toISOString();)");
    ASSERT_TRUE(second.contains("ok")) << second;
    ASSERT_TRUE(wa.wait_log("synchro : ", 2)) << wa.capture_log();
    const json pass_batches = from_pass();
    EXPECT_EQ(pass_batches, json(std::vector<bool>(pass_batches.size(), true))) << pass_batches;
    EXPECT_GE(pass_batches.size(), 3u) << pass_batches;
    auto log = wa.capture_log();
    // A chat busier than a page is read back to the start of the pass.
    EXPECT_NE(log.find("synchro : 462 message(s) depuis " + second["ok"].get<std::string>() + "\n"),
              std::string::npos) << log;
    EXPECT_EQ(occurrences(log, "première lecture"), 1);
    EXPECT_EQ(wa.page("return mockWa.named('getMessages')")["ok"], json::parse(R"([
        ["getMessages", "33600000001@c.us", {"count": 400}],
        ["getMessages", "33600000003@c.us", {"count": 400}],
        ["getMessages", "33600000003@c.us", {"count": 400, "direction": "before", "id": "false_33600000003@c.us_C50"}],
        ["getMessages", "33600000003@c.us", {"count": 400, "direction": "before", "id": "false_33600000003@c.us_C0"}]])"));
    {
        auto db = wa.db();
        EXPECT_EQ(text_of(db, msg_id(A, "before_overlap")), "<absent>");
        EXPECT_EQ(text_of(db, msg_id(A, "in_overlap")), "dans le recouvrement");
        EXPECT_EQ(text_of(db, msg_id(A, "new")), "nouveau");
        EXPECT_EQ(count_of(db, "chat_id='33600000002@c.us'"), 0);
        EXPECT_EQ(count_of(db, "chat_id='33600000003@c.us'"), 450);
    }

    // Live and edited messages, each stored as it comes; a fresh voice note
    // heard twice is fetched once.
    auto live = wa.page(R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), A = '33600000001@c.us';
        W.emit('chat.new_message', W.msg(A, 'live', {type: 'chat', t: now, body: 'en direct'}));
        W.emit('chat.new_message', {id: {fromMe: false, remote: 'status@broadcast',
                                         _serialized: 'false_status@broadcast_s'},
                                    type: 'chat', t: now, body: 'statut'});
        window.edited = Object.assign({}, W.msg(A, 'edited', {type: 'chat', t: now - 30, body: 'premier jet'}));
        W.emit('chat.new_message', edited);)");
    ASSERT_TRUE(live.contains("ok")) << live;
    // The edit comes once the first text is stored.
    ASSERT_TRUE(eventually([&] {
        auto db = wa.db();
        return text_of(db, msg_id(A, "edited")) == "premier jet";
    }));
    live = wa.page(R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), A = '33600000001@c.us';
        W.emit('chat.msg_edited', {msg: Object.assign({}, edited, {body: 'version corrigée'})});
        W.emit('chat.msg_edited', {});
        const note = W.msg(A, 'live_note', {type: 'ptt', t: now, duration: 1});
        W.media(note.id._serialized, '/note.ogg');
        W.emit('chat.new_message', note);
        W.emit('chat.new_message', note);)");
    ASSERT_TRUE(live.contains("ok")) << live;
    EXPECT_TRUE(eventually([&] {
        auto db = wa.db();
        return text_of(db, msg_id(A, "edited")) == "version corrigée" &&
               column_of(db, "audio_etat", msg_id(A, "live_note")) == "fait";
    })) << test::web_log(wa.home());
    {
        auto db = wa.db();
        EXPECT_EQ(text_of(db, msg_id(A, "live")), "en direct");
        EXPECT_EQ(count_of(db, "chat_id='status@broadcast'"), 0);
    }
    EXPECT_EQ(wa.page("return mockWa.named('downloadMedia').length")["ok"], 1);
    // Five batches came since the pass (two live messages, an edit, the
    // note twice), none from a pass.
    json batches = pass_batches;
    for (int i = 0; i < 5; ++i) batches.push_back(false);
    EXPECT_TRUE(eventually([&] { return from_pass() == batches; })) << from_pass();

    // Opening: by message id (looked up in the store), at the bottom, and a
    // message WhatsApp cannot open falling back to the bottom.
    record_events(wa, {"wa-sent", "active"});
    EXPECT_EQ((wa.shell_call("wa_open_chat", {{"chatId", ""}, {"msgId", msg_id(A, "new")}})), (json{{"ok", nullptr}}));
    EXPECT_EQ((wa.shell_call("wa_open_chat", {{"chatId", ""}, {"msgId", "inconnu"}})), (json{{"ok", nullptr}}));
    EXPECT_EQ((wa.shell_call("wa_open_chat", {{"chatId", A}})), (json{{"ok", nullptr}}));
    EXPECT_EQ((wa.shell_call("wa_open_chat", {{"chatId", ""}, {"msgId", msg_id(A, "gone")}})), (json{{"ok", nullptr}}));
    const json opened = json::array({json{"openChatAt", A, msg_id(A, "new")}, json{"openChatBottom", A},
                                     json{"openChatAt", A, msg_id(A, "gone")}, json{"openChatBottom", A}});
    EXPECT_TRUE(eventually([&] {
        return wa.page("return mockWa.calls.filter(c => c[0].startsWith('openChat'))")["ok"] == opened;
    })) << wa.page("return mockWa.calls.filter(c => c[0].startsWith('openChat'))");
    EXPECT_TRUE(wa.wait_log("ouverture du message : Msg not found: " + msg_id(A, "gone")));
    EXPECT_EQ(recorded(wa, "active"), json({"whatsapp", "whatsapp", "whatsapp"}));

    // Sending: the text arrives as given; success and failure each come back
    // once as "wa-sent".
    const std::string text = "Ligne 1\n\"guillemets\" 'apostrophes' \\ </script> é";
    EXPECT_EQ((wa.shell_call("wa_send", {{"chatId", A}, {"text", text}, {"req", "r1"}})), (json{{"ok", nullptr}}));
    ASSERT_TRUE(eventually([&] { return recorded(wa, "wa-sent").size() == 1; }));
    wa.page("mockWa.failSends('numéro invalide')");
    EXPECT_EQ((wa.shell_call("wa_send", {{"chatId", A}, {"text", "Encore"}, {"req", "r2"}})), (json{{"ok", nullptr}}));
    EXPECT_EQ((wa.shell_call("wa_send", {{"chatId", A}, {"text", " \n\t "}, {"req", "r3"}})),
              (json{{"err", "Message vide."}}));
    EXPECT_EQ((wa.shell_call("wa_send_result", {{"req", "r4"}, {"ok", true}, {"error", ""}})),
              (json{{"err", "refusé"}}));
    ASSERT_TRUE(eventually([&] { return recorded(wa, "wa-sent").size() >= 2; }));
    // A last send, answered after everything above: no other answer came.
    wa.page("mockWa.failSends(null)");
    EXPECT_EQ((wa.shell_call("wa_send", {{"chatId", A}, {"text", "Dernier"}, {"req", "r5"}})), (json{{"ok", nullptr}}));
    ASSERT_TRUE(eventually([&] { return recorded(wa, "wa-sent").size() >= 3; }));
    EXPECT_EQ(recorded(wa, "wa-sent"), json::parse(R"([{"error": "", "ok": true, "req": "r1"},
                                                      {"error": "numéro invalide", "ok": false, "req": "r2"},
                                                      {"error": "", "ok": true, "req": "r5"}])"));
    EXPECT_EQ(wa.page("return mockWa.named('sendTextMessage')")["ok"],
              json::array({json{"sendTextMessage", A, text, {{"createChat", true}}},
                           json{"sendTextMessage", A, "Encore", {{"createChat", true}}},
                           json{"sendTextMessage", A, "Dernier", {{"createChat", true}}}}));
    EXPECT_TRUE(wa.wait_log("message envoyé à Élodie", 2));
    auto web_log = test::web_log(wa.home());
    EXPECT_EQ(occurrences(web_log, " [suivi] envoi demandé vers " + A + "\n"), 3) << web_log;
    EXPECT_NE(web_log.find(" [suivi] envoi échoué : numéro invalide\n"), std::string::npos) << web_log;
}


// A live message dated two days ahead by its sender's clock, then a
// restart: the pass starts from the newest message already past, so what
// came while the application was closed is read.
TEST(CaptureGui, AMessageFromTheFutureHidesNothingAfterARestart) {
    VirtualDisplay display;
    MockWhatsApp wa(display);
    const std::string A = "33600000001@c.us";
    auto first = wa.page(R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), A = '33600000001@c.us';
        W.chat(A, {t: now - 7200, formattedTitle: 'Élodie'});
        for (let i = 0; i < 5; i++) W.msg(A, 'A' + i, {type: 'chat', t: now - 7200 - i * 60, body: 'avant ' + i});
        W.ready();
        return now - 7200;)");
    ASSERT_TRUE(first.contains("ok")) << first;
    ASSERT_TRUE(wa.wait_log("synchro : 5 message(s)")) << wa.capture_log();
    const std::int64_t newest = first["ok"];
    auto live = wa.page(R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000);
        W.emit('chat.new_message', W.msg('33600000001@c.us', 'ahead', {type: 'chat', t: now + 2 * 86400,
                                                                        body: 'horloge en avance'}));)");
    ASSERT_TRUE(live.contains("ok")) << live;
    ASSERT_TRUE(eventually([&] {
        auto db = wa.db();
        return text_of(db, msg_id(A, "ahead")) == "horloge en avance";
    }));

    wa.restart(display);
    auto second = wa.page(R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), A = '33600000001@c.us', T = )" +
                          std::to_string(newest) + R"(;
        W.chat(A, {t: now - 60, formattedTitle: 'Élodie'});
        for (let i = 0; i < 5; i++) W.msg(A, 'A' + i, {type: 'chat', t: T - i * 60, body: 'avant ' + i});
        W.msg(A, 'ahead', {type: 'chat', t: now + 2 * 86400, body: 'horloge en avance'});
        W.msg(A, 'closed_1', {type: 'chat', t: now - 3600, body: 'pendant la fermeture'});
        W.msg(A, 'closed_2', {type: 'chat', t: now - 60, body: 'juste avant le retour'});
        W.ready();
        return new Date((T - 900) * 1000).toISOString();)");
    ASSERT_TRUE(second.contains("ok")) << second;
    ASSERT_TRUE(wa.wait_log("synchro : ", 2)) << wa.capture_log();
    auto log = wa.capture_log();
    EXPECT_NE(log.find("synchro : 8 message(s) depuis " + second["ok"].get<std::string>() + "\n"), std::string::npos)
        << log;
    auto db = wa.db();
    EXPECT_EQ(text_of(db, msg_id(A, "closed_1")), "pendant la fermeture");
    EXPECT_EQ(text_of(db, msg_id(A, "closed_2")), "juste avant le retour");
    EXPECT_EQ(count_of(db, "chat_id='33600000001@c.us'"), 8);
}

// (etape, fait, total) of each progress event.
std::vector<std::string> stages(const json& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        out.push_back(e["etape"].get<std::string>() + " " + e["fait"].dump() + "/" + e["total"].dump());
    return out;
}

// Until WhatsApp is ready: status lines, and a send that answers at once.
// Then passes that keep working when the page replaces its timers, the
// 30-day reach of a store that has read everything but holds nothing, a
// pass with no chat to read, a pass that fails. A frame and a second copy
// of the script in one document do nothing.
TEST(CaptureGui, WaitsForWhatsAppThenReadsOnItsOwnTimers) {
    VirtualDisplay display;
    MockWhatsApp wa(display);
    record_events(wa, {"wa-sent", "wa-progress"});
    ASSERT_TRUE(wa.wait_log("script chargé, WPP=object"));

    auto copies = wa.page("const text = " + json(test::read_file(std::filesystem::path(QUILMERA_SOURCE_DIR) /
                                                                  "scripts/wa_capture.js")).dump() + R"(;
        const frame = document.querySelector('iframe');
        if (frame.contentDocument.readyState !== 'complete') await new Promise(r => frame.onload = r);
        frame.contentWindow.eval(text);
        eval(text);
        return [frame.contentWindow.__zemWa === undefined, window.__zemWa];)");
    EXPECT_EQ(copies["ok"], json({true, true})) << copies;

    EXPECT_EQ((wa.shell_call("wa_send", {{"chatId", "33600000001@c.us"}, {"text", "Bonjour"}, {"req", "r0"}})),
              (json{{"ok", nullptr}}));
    EXPECT_TRUE(eventually([&] { return !recorded(wa, "wa-sent").empty(); }));
    EXPECT_EQ(recorded(wa, "wa-sent"),
              json::parse(R"([{"error": "WhatsApp n’est pas encore prêt", "ok": false, "req": "r0"}])"));

    // A status line every 40 polls of half a second: the page clock is moved
    // on rather than waited for.
    ASSERT_TRUE(wa.app().advance_clock("whatsapp", 20000).contains("ok"));
    EXPECT_TRUE(wa.wait_log("attente WhatsApp (20 s) : injected=false ready=false full=false\n")) << wa.capture_log();
    wa.page("mockWa.injected()");
    EXPECT_TRUE(wa.wait_log("WPP injecté, attente du chargement complet"));
    ASSERT_TRUE(wa.app().advance_clock("whatsapp", 20000).contains("ok"));
    EXPECT_TRUE(wa.wait_log("attente WhatsApp (40 s) : injected=true ready=false full=false\n")) << wa.capture_log();

    // Timers replaced by the page after load: the capture keeps its own.
    auto first = wa.page(R"(
        for (const name of ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'])
          window[name] = () => { throw new Error('minuteur remplacé'); };
        const W = mockWa, now = Math.floor(Date.now() / 1000), S = '33600000001@c.us';
        W.chat(S, {t: now - 60, formattedTitle: 'Système'});
        for (const type of ['e2e_notification', 'gp2', 'call_log']) W.msg(S, type, {type, t: now - 60});
        W.ready();)");
    ASSERT_TRUE(first.contains("ok")) << first;
    ASSERT_TRUE(wa.wait_log("synchro : ")) << wa.capture_log();
    auto log = wa.capture_log();
    EXPECT_NE(log.find("lecture 1/1 : Système\n  page 1 : 3 message(s), jusqu’au "), std::string::npos) << log;
    EXPECT_NE(log.find("synchro : 3 message(s) depuis 1970-01-01T00:00:00.000Z\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("minuteur"), std::string::npos) << log;
    EXPECT_EQ(wa.db().last_insert_rowid(), 0);

    // Read everything, hold nothing: the next pass reaches back 30 days.
    ASSERT_TRUE(wa.reload());
    auto second = wa.page(R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), day = 86400;
        const A = '33600000002@c.us', B = '33600000003@c.us';
        W.chat(A, {t: now - 10 * day, formattedTitle: 'Récent'});
        W.msg(A, 'd31', {type: 'chat', t: now - 31 * day, body: 'trop vieux'});
        W.msg(A, 'd29', {type: 'chat', t: now - 29 * day, body: 'dans le mois'});
        W.msg(A, 'h1', {type: 'chat', t: now - 3600, body: 'ce matin'});
        W.chat(B, {t: now - 31 * day, formattedTitle: 'Endormi'});
        W.msg(B, 'd32', {type: 'chat', t: now - 32 * day, body: 'jamais lu'});
        W.ready();
        return [0, 1, 2, 3].map(d => new Date((now - 30 * day + d) * 1000).toISOString());)");
    ASSERT_TRUE(second.contains("ok")) << second;
    ASSERT_TRUE(wa.wait_log("synchro : ", 2)) << wa.capture_log();
    log = wa.capture_log();
    bool reach = false;
    for (const auto& iso : second["ok"])
        reach |= log.find("synchro : 2 message(s) depuis " + iso.get<std::string>() + "\n") != std::string::npos;
    EXPECT_TRUE(reach) << log << second;
    {
        auto db = wa.db();
        EXPECT_EQ(sql::read_text_column(db, "SELECT substr(id, 24) FROM messages ORDER BY ts"),
                  (std::vector<std::string>{"d29", "h1"}));
    }
    EXPECT_EQ(wa.page("return mockWa.named('getMessages')")["ok"],
              json::parse(R"([["getMessages", "33600000002@c.us", {"count": 400}]])"));

    // No chat active since the newest message: "lecture" 0/0 twice.
    ASSERT_TRUE(wa.reload());
    wa.page("mockWa.chat('33600000002@c.us', {t: 1000}); mockWa.ready()");
    ASSERT_TRUE(wa.wait_log("synchro : 0 message(s) depuis ")) << wa.capture_log();

    // A pass that fails.
    ASSERT_TRUE(wa.reload());
    wa.page("mockWa.failList('liste indisponible'); mockWa.ready()");
    ASSERT_TRUE(wa.wait_log("synchro échouée : liste indisponible")) << wa.capture_log();

    EXPECT_TRUE(eventually([&] { return stages(recorded(wa, "wa-progress")).back() == "erreur 0/0"; }));
    EXPECT_EQ(stages(recorded(wa, "wa-progress")),
              (std::vector<std::string>{"lecture 0/1", "lecture 0/1", "pret 1/1",                  // full read
                                        "connexion 0/0", "lecture 0/1", "lecture 0/1", "pret 1/1",  // 30 days
                                        "connexion 0/0", "lecture 0/0", "lecture 0/0",              // nothing
                                        "connexion 0/0", "erreur 0/0"}));
    EXPECT_EQ(occurrences(wa.capture_log(), "script chargé"), 4);
}

// A chat list that never answers (it waits on group details): after a
// minute the pass ends and says so, and the next pass, twenty minutes after
// the first, reads the list again. The page clock is moved, not waited for.
TEST(CaptureGui, AChatListThatNeverAnswersEndsThePassAndTheNextOneRuns) {
    VirtualDisplay display;
    MockWhatsApp wa(display);
    record_events(wa, {"wa-progress"});
    auto setup = wa.page(R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), A = '33600000001@c.us';
        W.chat(A, {t: now - 3 * 3600, formattedTitle: 'Élodie'});
        W.msg(A, 'a1', {type: 'chat', t: now - 3 * 3600, body: 'toujours là'});
        W.hangList(1);
        W.ready();)");
    ASSERT_TRUE(setup.contains("ok")) << setup;
    ASSERT_TRUE(eventually([&] { return wa.page("return mockWa.named('chat.list').length")["ok"] == 1; }));

    ASSERT_TRUE(wa.app().advance_clock("whatsapp", 60000).contains("ok"));
    ASSERT_TRUE(wa.wait_log("liste des conversations : délai dépassé\n")) << wa.capture_log();
    EXPECT_TRUE(eventually([&] { return !recorded(wa, "wa-progress").empty(); }));

    ASSERT_TRUE(wa.app().advance_clock("whatsapp", 19 * 60000).contains("ok"));
    ASSERT_TRUE(wa.wait_log("synchro : 1 message(s)")) << wa.capture_log();
    EXPECT_EQ(wa.page("return mockWa.named('chat.list').length")["ok"], 2);
    {
        auto db = wa.db();
        EXPECT_EQ(text_of(db, msg_id("33600000001@c.us", "a1")), "toujours là");
    }
    auto log = wa.capture_log();
    EXPECT_EQ(log.find("synchro échouée"), std::string::npos) << log;
    EXPECT_EQ(occurrences(log, "liste des conversations…\n"), 2) << log;
    EXPECT_TRUE(eventually([&] { return stages(recorded(wa, "wa-progress")).back() == "pret 1/1"; }));
    EXPECT_EQ(stages(recorded(wa, "wa-progress")),
              (std::vector<std::string>{"erreur 0/0", "lecture 0/1", "lecture 0/1", "pret 1/1"}));
}

// A cut in the middle of an emoji leaves half of it, which arrives as the
// replacement character; the rest of the batch is stored with it.
TEST(CaptureGui, CutsInsideAnEmojiKeepTheBatch) {
    VirtualDisplay display;
    MockWhatsApp wa(display);
    auto setup = wa.page(R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), U = '33600000001@c.us';
        W.chat(U, {t: now, formattedTitle: 'Émojis'});
        W.msg(U, 'body', {type: 'chat', t: now - 10, body: 'a'.repeat(19999) + '😀 fin'});
        W.msg(U, 'quote', {type: 'chat', t: now - 9, body: 'R',
                           quotedMsg: {type: 'chat', body: 'q'.repeat(299) + '😀'}});
        W.msg(U, 'plain', {type: 'chat', t: now - 8, body: 'à côté'});
        W.ready();)");
    ASSERT_TRUE(setup.contains("ok")) << setup;
    ASSERT_TRUE(wa.wait_log("synchro : 3 message(s)")) << wa.capture_log();
    auto db = wa.db();
    // Characters kept, and the last of them (U+FFFD in UTF-8).
    auto tail = [&](const std::string& column, const std::string& key) {
        return sql::read_text_column(db, "SELECT length(" + column + ") || ' ' || hex(substr(" + column +
                                             ", -1)) FROM messages WHERE id=?1",
                                     msg_id("33600000001@c.us", key));
    };
    EXPECT_EQ(tail("texte", "body"), std::vector<std::string>{"20000 EFBFBD"});
    EXPECT_EQ(tail("cite", "quote"), std::vector<std::string>{"300 EFBFBD"});
    EXPECT_EQ(text_of(db, msg_id("33600000001@c.us", "plain")), "à côté");
    EXPECT_EQ(wa.capture_log().find("ingest: "), std::string::npos) << wa.capture_log();
}

// A voice-note download that never answers: two minutes later (moved on
// the page clock) it is that note's failure, and the notes queued after it,
// and one that arrives later, are fetched and transcribed.
TEST(CaptureGui, AStuckVoiceNoteDownloadGivesWayToTheNextNotes) {
    VirtualDisplay display;
    MockWhatsApp wa(display);
    const std::string V = "33600000030@c.us";
    auto setup = wa.page(R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), V = '33600000030@c.us';
        W.chat(V, {t: now - 60, formattedTitle: 'Vocaux'});
        // The oldest note is queued first.
        W.msg(V, 'stuck', {type: 'ptt', t: now - 4 * 3600, duration: 1});
        W.mediaHangs(W.messageId(V, 'stuck'));
        for (let i = 0; i < 3; i++) {
          W.msg(V, 'v' + i, {type: 'ptt', t: now - (3 - i) * 3600, duration: 1});
          W.media(W.messageId(V, 'v' + i), '/note.ogg');
        }
        W.ready();)");
    ASSERT_TRUE(setup.contains("ok")) << setup;
    ASSERT_TRUE(wa.wait_log("synchro : 4 message(s)")) << wa.capture_log();
    ASSERT_TRUE(eventually([&] { return wa.page("return mockWa.named('downloadMedia').length")["ok"] == 1; }));

    ASSERT_TRUE(wa.app().advance_clock("whatsapp", 2 * 60 * 1000).contains("ok"));
    ASSERT_TRUE(wa.wait_log("vocal " + msg_id(V, "stuck").substr(msg_id(V, "stuck").size() - 12) +
                            " : délai dépassé\n"))
        << wa.capture_log();
    auto live = wa.page(R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), V = '33600000030@c.us';
        const note = W.msg(V, 'live', {type: 'ptt', t: now, duration: 1});
        W.media(note.id._serialized, '/note.ogg');
        W.emit('chat.new_message', note);)");
    ASSERT_TRUE(live.contains("ok")) << live;
    EXPECT_TRUE(eventually([&] {
        auto db = wa.db();
        return count_of(db, "audio_etat='fait'") == 4;
    }, std::chrono::seconds(60))) << test::web_log(wa.home());
    auto db = wa.db();
    EXPECT_EQ(sql::read_text_column(db, "SELECT substr(id, 24) || ':' || coalesce(audio_etat, '-') FROM messages "
                                        "ORDER BY ts"),
              (std::vector<std::string>{"stuck:echec", "v0:fait", "v1:fait", "v2:fait", "live:fait"}));
    EXPECT_EQ(column_of(db, "transcription", msg_id(V, "live")), "Rappelle-moi pour le devis");
    EXPECT_EQ(wa.page("return mockWa.named('downloadMedia').map(c => c[1].slice(23))")["ok"],
              json({"stuck", "v0", "v1", "v2", "live"}));
}

// The Markdown copy of a chat (the file whose header names its id), once it
// holds `text`; what it holds after a minute otherwise.
std::string copy_holding(const MockWhatsApp& wa, const std::string& chat_id, const std::string& text) {
    std::string copy;
    eventually([&] {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(wa.store_dir() / "texte", ec)) {
            auto content = test::read_file(entry.path());
            if (content.find(" · " + chat_id + " · ") != std::string::npos) copy = content;
        }
        return copy.find(text) != std::string::npos;
    }, std::chrono::seconds(60));
    return copy;
}

// An edit that arrives while the page holding the message is being stored
// (its first slice in the core, the edited message in a later one) is kept:
// in the first full read and in an incremental pass; the text, its
// full-text entry and the Markdown copy all have the edit.
TEST(CaptureGui, AnEditDuringItsPageIsKept) {
    VirtualDisplay display;
    MockWhatsApp wa(display);
    struct Case {
        std::string chat, newest, old_text, edited, setup;
    };
    // Each chat's newest message is edited as soon as the chat's first page
    // is read: after the first slice of 200 has gone to the core.
    const std::vector<Case> cases = {
        {"33600000001@c.us", "Z499", "Z message 499", "texte corrigé après coup", R"(
            W.chat(C, {t: now - 60, formattedTitle: 'Cinq cents'});
            W.fill(C, 'Z', 499, now - 600 * 60, 60);)"},
        // After the first read: an incremental pass of a group, within its
        // 15 minutes of overlap.
        {"120363000000000001@g.us", "G299", "G message 299", "groupe corrigé après coup", R"(
            W.chat(C, {t: now - 10, formattedTitle: 'Chantier'});
            W.fill(C, 'G', 299, now - 890, 2);)"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.chat);
        if (i > 0) {
            ASSERT_TRUE(wa.reload());
        }
        auto setup = wa.page("const W = mockWa, now = Math.floor(Date.now() / 1000), C = " + json(c.chat).dump() +
                             ";" + c.setup + "const newest = W.msg(C, " + json(c.newest).dump() +
                             ", {type: 'chat', t: now - 10, body: " + json(c.old_text).dump() + "});" +
                             "W.afterPage(C, 1, () => W.emit('chat.msg_edited', {msg: Object.assign({}, newest, "
                             "{body: " + json(c.edited).dump() + "})}));" +
                             "W.ready();");
        ASSERT_TRUE(setup.contains("ok")) << setup;
        ASSERT_TRUE(wa.wait_log("synchro : ", static_cast<int>(i + 1))) << wa.capture_log();
        auto db = wa.db();
        auto id = msg_id(c.chat, c.newest);
        EXPECT_EQ(text_of(db, id), c.edited);
        EXPECT_EQ(sql::read_text_column(db, "SELECT texte FROM fts WHERE rowid=(SELECT n FROM messages WHERE id=?1)",
                                        id),
                  std::vector<std::string>{c.edited});
    }
    // The copies are written by the next ticks.
    for (const auto& c : cases) {
        auto copy = copy_holding(wa, c.chat, c.edited);
        EXPECT_NE(copy.find(c.edited), std::string::npos) << copy;
        EXPECT_EQ(copy.find(c.old_text), std::string::npos) << copy;
    }
}

// A page that fails once in the first full read: the next pass reads that
// chat's whole history again, and says so; the other chats are read only as
// any pass reads them, and once the history is whole no pass reads it again.
TEST(CaptureGui, AHistoryCutByAFailedPageIsReadAgain) {
    VirtualDisplay display;
    MockWhatsApp wa(display);
    const std::string setup = R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), day = 86400;
        const L = '33600000001@c.us', O = '33600000002@c.us';
        W.chat(L, {t: now - 400 * day + 1233 * 60, formattedTitle: 'Long'});
        W.fill(L, 'L', 1234, now - 400 * day, 60);
        W.chat(O, {t: now - 10 * day + 19 * 60, formattedTitle: 'Autre'});
        W.fill(O, 'O', 20, now - 10 * day, 60);)";
    auto first = wa.page(setup + "W.failPage(L, 2, 'réseau coupé'); W.ready();");
    ASSERT_TRUE(first.contains("ok")) << first;
    ASSERT_TRUE(wa.wait_log("synchro : 520 message(s)")) << wa.capture_log();
    EXPECT_TRUE(wa.wait_log("lecture Long : réseau coupé (page 2)\n")) << wa.capture_log();

    const char* asked = "return mockWa.named('getMessages').map(c => c[1].slice(0, 11) + ' ' + c[2].count)";
    for (int document = 2; document <= 3; ++document) {
        SCOPED_TRACE(document);
        ASSERT_TRUE(wa.reload());
        auto next = wa.page(setup + "W.ready();");
        ASSERT_TRUE(next.contains("ok")) << next;
        ASSERT_TRUE(wa.wait_log("synchro : ", document)) << wa.capture_log();
        {
            auto db = wa.db();
            EXPECT_EQ(count_of(db, "chat_id='33600000001@c.us'"), 1234);
            EXPECT_EQ(count_of(db, "chat_id='33600000002@c.us'"), 20);
        }
        // The chat of the newest message is read as any pass reads it; the
        // cut history is read whole, once.
        EXPECT_EQ(wa.page(asked)["ok"], document == 2 ? json({"33600000002 400", "33600000001 500", "33600000001 500",
                                                              "33600000001 500", "33600000001 500"})
                                                      : json({"33600000002 400"}));
    }
    EXPECT_EQ(occurrences(wa.capture_log(), "reprise de l’historique : Long\n"), 1) << wa.capture_log();
}

// The application closed for an hour: what came meanwhile is read at the
// next start, however the senders' clocks dated it. A group's 450 messages
// are read back to where the last pass started (not only its newest 400),
// and a message that came dated 20 minutes ahead, its time now past, hides
// none of those dated before it.
TEST(CaptureGui, WhatCameWhileClosedIsReadAtTheNextStart) {
    VirtualDisplay display;
    MockWhatsApp wa(display);
    const std::string A = "33600000001@c.us", G = "120363000000000001@g.us";
    auto first = wa.page(R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), day = 86400;
        W.chat('33600000001@c.us', {t: now - 7200, formattedTitle: 'Élodie'});
        W.fill('33600000001@c.us', 'A', 5, now - 7500, 60);
        W.chat('120363000000000001@g.us', {t: now - 2 * day, formattedTitle: 'Chantier'});
        W.fill('120363000000000001@g.us', 'old', 100, now - 3 * day, 60);
        W.ready();)");
    ASSERT_TRUE(first.contains("ok")) << first;
    ASSERT_TRUE(wa.wait_log("synchro : 105 message(s)")) << wa.capture_log();
    auto ahead = wa.page(R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000);
        W.emit('chat.new_message', W.msg('33600000001@c.us', 'ahead', {type: 'chat', t: now + 1200,
                                                                        body: 'horloge en avance'}));)");
    ASSERT_TRUE(ahead.contains("ok")) << ahead;
    ASSERT_TRUE(eventually([&] {
        auto db = wa.db();
        return text_of(db, msg_id(A, "ahead")) == "horloge en avance";
    }));

    wa.restart(display, [&] { wa.age_store(3600); });
    std::int64_t ahead_ts = 0;
    {
        auto db = wa.db();
        ahead_ts = sql::query_int(db, "SELECT ts FROM messages WHERE id=?1", msg_id(A, "ahead")).value_or(0);
    }
    auto second = wa.page(R"(
        const W = mockWa, now = Math.floor(Date.now() / 1000), day = 86400, ahead = )" +
                          std::to_string(ahead_ts) + R"(;
        const A = '33600000001@c.us', G = '120363000000000001@g.us';
        W.chat(A, {t: ahead, formattedTitle: 'Élodie'});
        W.fill(A, 'A', 5, now - 3600 - 7500, 60);
        // Before the message dated ahead, less the 15 minutes of overlap.
        W.msg(A, 'closed_1', {type: 'chat', t: ahead - 1100, body: 'pendant la fermeture'});
        W.msg(A, 'closed_2', {type: 'chat', t: ahead - 1000, body: 'toujours fermé'});
        W.msg(A, 'ahead', {type: 'chat', t: ahead, body: 'horloge en avance'});
        W.chat(G, {t: now - 60, formattedTitle: 'Chantier'});
        W.fill(G, 'old', 100, now - 3600 - 3 * day, 60);
        W.fill(G, 'new', 450, now - 3000, 5);
        W.ready();)");
    ASSERT_TRUE(second.contains("ok")) << second;
    ASSERT_TRUE(wa.wait_log("synchro : ", 2)) << wa.capture_log();
    auto db = wa.db();
    EXPECT_EQ(text_of(db, msg_id(A, "closed_1")), "pendant la fermeture");
    EXPECT_EQ(text_of(db, msg_id(A, "closed_2")), "toujours fermé");
    EXPECT_EQ(count_of(db, "chat_id='120363000000000001@g.us'"), 550);
    // Read back until a page reaches past the start, and no further.
    EXPECT_EQ(wa.page("return mockWa.named('getMessages').filter(c => c[1] === '" + G + "')")["ok"],
              json::parse(R"([["getMessages", ")" + G + R"(", {"count": 400}],
                  ["getMessages", ")" + G + R"(", {"count": 400, "direction": "before", "id": "false_)" + G +
                          R"(_new50"}]])"));
}

}  // namespace
}  // namespace quilmera
