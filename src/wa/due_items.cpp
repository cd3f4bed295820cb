#include "wa/due_items.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "common/blanks.hpp"
#include "common/utf8.hpp"
#include "main/app.hpp"
#include "main/events.hpp"
#include "main/notifications.hpp"
#include "wa/clock.hpp"
#include "wa/wa.hpp"

namespace quilmera {

namespace {

struct DueItem {
    std::int64_t id = 0;
    std::string type;
    std::string contact;
    std::string quoi;
};

struct Scan {
    std::int64_t count = 0;
    std::vector<DueItem> due;
};

// Reads the open items; none when the query or one of its rows fails.
std::optional<Scan> scan_open_items(sql::Db& db, std::int64_t now, const std::string& today) {
    using sql::ColumnType;
    auto stmt = db.cached(
        "SELECT id, type, coalesce(contact,''), coalesce(quoi,''), coalesce(echeance,''), notifie FROM suivis WHERE fait=0");
    if (!stmt) return std::nullopt;
    auto& s = **stmt;
    Scan scan;
    for (;;) {
        auto more = s.step();
        if (!more) return std::nullopt;
        if (!*more) return scan;
        if (s.column_type(0) != ColumnType::Integer || s.column_type(5) != ColumnType::Integer) return std::nullopt;
        for (int column = 1; column <= 4; ++column)
            if (s.column_type(column) != ColumnType::Text) return std::nullopt;
        DueItem item{s.column_int(0), s.column_text(1), s.column_text(2), s.column_text(3)};
        std::string echeance = s.column_text(4);
        bool notified = s.column_int(5) != 0;

        if (item.type == "a_repondre" && echeance.empty()) {
            ++scan.count;
            continue;
        }
        auto due_at = parse_echeance(echeance);
        if (!due_at) continue;
        // The due day as written; blanks around it are not part of the date.
        if (utf8_prefix(trim_blanks(echeance), 10) <= today) ++scan.count;
        if (!notified && *due_at <= now) scan.due.push_back(std::move(item));
    }
}

}  // namespace

std::string due_item_title(std::string_view type, std::string_view contact) {
    if (type == "a_repondre") return fmt::format("À répondre : {}", contact);
    if (type == "relance") return fmt::format("À relancer : {}", contact);
    if (type == "attente") return fmt::format("Attendu de {}", contact);
    return fmt::format("Rappel : {}", contact);
}

void notify_due_items_at(App& app, Wa& wa, std::int64_t now) {
    std::string today = day_of_ts(now);
    Scan scan;
    {
        // Held from the read to the last mark, so that two runs never both
        // pick the same item.
        auto db = wa.db.lock();
        scan = scan_open_items(*db, now, today).value_or(Scan{});
        for (const auto& item : scan.due) {
            auto stmt = db->cached("UPDATE suivis SET notifie=1 WHERE id=?1");
            if (stmt && (*stmt)->bind(1, item.id)) (void)(*stmt)->run();
        }
    }
    for (const auto& item : scan.due)
        (void)app.platform().notify(with_glass_sound(Notification{due_item_title(item.type, item.contact), item.quoi}));
    (void)emit_badge(app, "suivi", scan.count);
}

}  // namespace quilmera
