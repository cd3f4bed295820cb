#pragma once
// A large follow-up store for the benchmarks: messages in time order over
// two years and 2,000 chats (one of them much longer than the others), a
// summary row per day and a few hundred follow-up items, as the capture and
// the analysis leave them.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "common/json.hpp"
#include "wa/clock.hpp"
#include "wa/schema.hpp"
#include "wa/sqlite.hpp"

namespace quilmera::bench {

struct StoreShape {
    int messages = 1'000'000;
    int big_chat_messages = 50'000;  // in the chat `kBigChat`
    int days = 730;
    int chats = 2'000;
};

inline const std::string kBigChat = "33611111111@c.us";

inline std::string large_store_chat_id(int chat) {
    return chat == 0 ? kBigChat
           : chat % 10 == 0 ? fmt::format("1203630{:08}@g.us", chat)
                            : fmt::format("336{:08}@c.us", chat);
}

inline void check(const Result<void>& result) {
    if (!result) throw std::runtime_error(result.error());
}

// Fills `db` (with the store's schema) ending at `now`; the newest messages
// are still waiting for the analysis and a few voice notes for their
// transcription.
inline void fill_store(sql::Db& db, const StoreShape& shape, std::int64_t now) {
    std::mt19937 rng(730);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };

    check(db.exec("BEGIN"));
    {
        auto chats = db.prepare("INSERT INTO chats(id, nom, groupe, dernier) VALUES(?1, ?2, ?3, ?4)").value();
        for (int chat = 0; chat < shape.chats; ++chat) {
            chats.reset();
            check(chats.bind_all(large_store_chat_id(chat), fmt::format("Contact {}", chat), chat % 10 == 0, now));
            check(chats.run());
        }
    }
    auto insert = db.prepare(
        "INSERT INTO messages(id, chat_id, ts, moi, de, type, texte, duree, cite, audio_etat, analyse) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)").value();
    std::int64_t first = now - static_cast<std::int64_t>(shape.days) * 86400;
    double step = static_cast<double>(shape.days) * 86400 / shape.messages;
    double big_every = static_cast<double>(shape.messages) / std::max(1, shape.big_chat_messages);
    double next_big = 0;
    for (int i = 0; i < shape.messages; ++i) {
        if (i > 0 && i % 50'000 == 0) {
            check(db.exec("COMMIT"));
            check(db.exec("BEGIN"));
        }
        bool big = i >= next_big;
        if (big) next_big += big_every;
        int chat = big ? 0 : 1 + pick(shape.chats - 1);
        bool voice = pick(15) == 0;
        bool moi = pick(3) == 0;
        std::string text;
        for (int k = 0, words = 3 + pick(20); k < words; ++k)
            text += std::string(k ? " " : "") + kWords[pick(std::size(kWords))];
        bool recent = i >= shape.messages - 300;
        insert.reset();
        check(insert.bind_all(fmt::format("3EB0{:016X}", static_cast<unsigned long long>(i) * 2654435761ULL),
                              large_store_chat_id(chat), first + static_cast<std::int64_t>(i * step), moi,
                              moi ? std::string() : fmt::format("Personne {}", pick(50)), voice ? "ptt" : "chat",
                              voice ? std::string() : text, voice ? 5 + pick(60) : 0,
                              pick(8) == 0 ? "message cité" : "", voice ? (recent ? "file" : "fait") : "",
                              recent ? 0 : 1));
        if (!voice) check(insert.bind(10, nullptr));
        check(insert.run());
    }
    // A summary per day with one line per conversation, and the items.
    auto report = db.prepare("INSERT INTO rapports(jour, resume, conversations, maj) VALUES(?1, ?2, ?3, ?4)").value();
    for (int d = 0; d <= shape.days; ++d) {
        json conversations = json::array();
        for (int k = 0; k < 25; ++k)
            conversations.push_back({{"chat_id", large_store_chat_id(pick(shape.chats))},
                                     {"nom", "Contact"},
                                     {"resume", "Devis envoyé, réponse attendue."}});
        report.reset();
        check(report.bind_all(day_of_ts(first + d * 86400), R"({"essentiel":"Journée chargée","sujets":[]})",
                              dump_json(conversations), now));
        check(report.run());
    }
    auto item = db.prepare(
        "INSERT INTO suivis(type, chat_id, contact, quoi, echeance, priorite, cree, fait, fait_le, depuis) "
        "VALUES(?1, ?2, 'Contact', 'Relancer le devis', ?3, 'normale', ?4, ?5, ?6, ?7)").value();
    for (int k = 0; k < 400; ++k) {
        bool open = k % 8 == 0;
        item.reset();
        check(item.bind_all(k % 2 ? "relance" : "a_repondre", large_store_chat_id(pick(shape.chats)),
                            day_of_ts(now + (k % 20 - 10) * 86400), now - k * 3600, open ? 0 : 1, now - k * 3600,
                            day_of_ts(now - k * 3600)));
        if (open) check(item.bind(6, nullptr));
        check(item.run());
    }
    // The evening and morning pop-ups of today count as seen.
    check(db.exec(fmt::format("INSERT OR REPLACE INTO meta(cle, valeur) VALUES('popup_matin', '{0}'), "
                              "('popup_soir', '{0}'), ('premiere_personne', '1')",
                              day_of_ts(now))));
    check(db.exec("COMMIT"));
}

// Makes <store_folder>/suivi.db with the store's schema and fills it, through
// a connection of its own (so that whoever opens the store next starts with
// an empty page cache, as the application does); the log is folded into the
// file. Answers the seconds taken.
inline double make_large_store(const std::filesystem::path& store_folder, const StoreShape& shape,
                               std::int64_t now) {
    Stopwatch watch;
    std::filesystem::create_directories(store_folder);
    auto db = sql::Db::open(store_folder / "suivi.db");
    if (!db) throw std::runtime_error(db.error());
    check(apply_schema(*db));
    fill_store(*db, shape, now);
    check(db->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    return watch.elapsed().wall;
}

}  // namespace quilmera::bench
