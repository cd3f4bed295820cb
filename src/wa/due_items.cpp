#include "wa/due_items.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "common/blanks.hpp"
#include "common/utf8.hpp"
#include "common/web_log.hpp"
#include "main/app.hpp"
#include "main/events.hpp"
#include "main/notifications.hpp"
#include "wa/clock.hpp"
#include "wa/store_log.hpp"
#include "wa/wa.hpp"

namespace quilmera {

namespace {

struct DueItem {
    std::int64_t id = 0;
    std::string type;
    std::string contact;
    std::string quoi;
    std::string echeance;  // as stored, "" for none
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
        DueItem item{s.column_int(0), s.column_text(1), s.column_text(2), s.column_text(3), s.column_text(4)};
        const std::string& echeance = item.echeance;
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

// The desktop took the item's notification: it is marked shown, unless its
// due date changed meanwhile (a new date notifies again). A mark that fails
// is let go: the item shows again at the next run.
void mark_shown(Wa& wa, const DueItem& item) {
    auto db = wa.db.lock();
    auto stmt = db->cached("UPDATE suivis SET notifie=1 WHERE id=?1 AND coalesce(echeance,'')=?2");
    if (stmt && (*stmt)->bind_all(item.id, item.echeance)) (void)(*stmt)->run();
    // Under the database lock: a run that reads the item from now on finds
    // it marked, or still on its way.
    wa.reminders.lock()->shown(item.id);
}

void reminder_refused(Wa& wa, const DueItem& item, std::int64_t now, const std::string& error) {
    auto line = wa.reminders.lock()->refused(item.id, now, error);
    if (line) web_log(kStoreLogTag, *line);
}

}  // namespace

std::string due_item_title(std::string_view type, std::string_view contact) {
    if (type == "a_repondre") return fmt::format("À répondre : {}", contact);
    if (type == "relance") return fmt::format("À relancer : {}", contact);
    if (type == "attente") return fmt::format("Attendu de {}", contact);
    return fmt::format("Rappel : {}", contact);
}

void notify_due_items_at(App& app, const std::shared_ptr<Wa>& wa, std::int64_t now) {
    std::string today = day_of_ts(now);
    Scan scan;
    {
        // Held from the read to the last item taken: two runs never both
        // hand the same item to the desktop.
        auto db = wa->db.lock();
        scan = scan_open_items(*db, now, today).value_or(Scan{});
        auto reminders = wa->reminders.lock();
        std::erase_if(scan.due, [&](const DueItem& item) { return !reminders->take(item.id); });
    }
    for (auto& item : scan.due) {
        Notification notification = with_glass_sound(Notification{due_item_title(item.type, item.contact), item.quoi});
        app.platform().notify_reminder(notification, [wa, item = std::move(item), now](Result<void> shown) {
            if (shown) mark_shown(*wa, item);
            else reminder_refused(*wa, item, now, shown.error());
        });
    }
    (void)emit_badge(app, "suivi", scan.count);
}

}  // namespace quilmera
