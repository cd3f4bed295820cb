#include "wa/copy_format.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "wa/clock.hpp"
#include "wa/markdown_export.hpp"
#include "wa/text.hpp"

namespace quilmera {

namespace {

// The offsets are taken from the oldest message (not before 1900) up to
// 2100, or the newest message when later: a fixed end, so that the copies are
// not all written again each time new messages pass a change of the clocks.
constexpr std::int64_t kEarliest = -2'208'988'800;  // 1900-01-01
constexpr std::int64_t kHorizon = 4'102'444'800;    // 2100-01-01
constexpr std::int64_t kLatest = 253'402'300'799;   // 9999-12-31 23:59:59, the last time a copy shows

std::string sample_text() {
    // Every kind of line, in winter and in summer time.
    auto row = [](std::int64_t ts, bool moi, std::string de, std::string type, std::string texte, std::int64_t duree,
                  std::string cite, std::optional<std::string> transcription) {
        MsgRow r;
        r.chat_id = "x@c.us";
        r.nom = "Nom";
        r.ts = ts;
        r.moi = moi;
        r.de = std::move(de);
        r.type = std::move(type);
        r.texte = std::move(texte);
        r.duree = duree;
        r.cite = std::move(cite);
        r.transcription = std::move(transcription);
        return r;
    };
    std::vector<MsgRow> sample = {
        row(1704103200, true, "", "chat", "Bonjour ] Moi : là", 0, "", std::nullopt),
        row(1704189600, false, "Léa", "chat", std::string(1600, 'a'), 0, std::string(200, 'c'), std::nullopt),
        row(1704193200, false, "", "chat", "Sans nom", 0, "", std::nullopt),
        row(1719828000, false, "Noé", "ptt", "", 12, "", "transcrit"),
        row(1719831600, false, "Noé", "audio", "texte", 7, "", std::nullopt),
    };
    return chat_markdown("Nom", true, "x@c.us", sample, "Prénom");
}

}  // namespace

std::optional<TimeSpan> message_span(sql::Db& db) {
    // Both ends read from the index of times.
    auto first = sql::query_int(db, "SELECT min(ts) FROM messages");
    auto last = sql::query_int(db, "SELECT max(ts) FROM messages");
    if (!first || !last) return std::nullopt;
    return TimeSpan{*first, *last};
}

std::string copy_format(const std::optional<TimeSpan>& span) {
    std::string described = sample_text();
    if (span) {
        std::int64_t from = std::clamp(span->first, kEarliest, kHorizon);
        std::int64_t to = std::clamp(span->last, kHorizon, kLatest);
        auto changes = LocalZone().offsets_between(from, to);
        // The offset at the start, and each change after it with its time.
        described += fmt::format("\n{}", changes.front().offset);
        for (std::size_t i = 1; i < changes.size(); ++i)
            described += fmt::format("\n{} {}", changes[i].at, changes[i].offset);
    }
    return sha256_hex(described).substr(0, 16);
}

}  // namespace quilmera
