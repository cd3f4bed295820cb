#include "wa/due_items.hpp"

#include <atomic>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "common/blanks.hpp"
#include "common/utf8.hpp"
#include "common/web_log.hpp"
#include "main/app.hpp"
#include "main/events.hpp"
#include "main/notifications.hpp"
#include "wa/clock.hpp"
#include "wa/store_error_text.hpp"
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

// Marks the item shown for the due date it was shown for: a date changed
// meanwhile (by hand or by the analysis) notifies again.
Result<void> write_mark(sql::Db& db, std::int64_t id, const std::string& echeance) {
    auto stmt = TRY(db.cached("UPDATE suivis SET notifie=1 WHERE id=?1 AND coalesce(echeance,'')=?2"));
    TRY_VOID(stmt->bind_all(id, echeance));
    return stmt->run();
}

// The desktop took the item's notification: it is marked shown. A mark the
// store refuses waits in memory for a later run to write it, and the item
// is not shown again meanwhile.
void mark_shown(Wa& wa, const DueItem& item) {
    Result<void> marked;
    bool marks_begin_to_wait = false;
    {
        auto db = wa.db.lock();
        marked = write_mark(*db, item.id, item.echeance);
        // Under the database lock: a run that reads the item from now on
        // finds it marked, on its way or with its mark waiting.
        marks_begin_to_wait = wa.reminders.lock()->shown(item.id, item.echeance, bool(marked));
    }
    if (marks_begin_to_wait)
        web_log(kStoreLogTag,
                fmt::format("rappel(s) affiché(s), pas encore enregistré(s) : {} ; nouvel essai automatique",
                            store_error_for_user(marked.error())));
}

// The answers of one run's reminders: the last one to come tells the
// refusals, so that one line counts all the reminders the run left unshown.
struct RunAnswers {
    RunAnswers(std::size_t count, std::int64_t at) : left(count), now(at) {}
    std::atomic<std::size_t> left;
    const std::int64_t now;
};

void answered(Wa& wa, RunAnswers& run) {
    if (run.left.fetch_sub(1) != 1) return;
    auto line = wa.reminders.lock()->tell_refusals(run.now);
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
        // First the marks that wait: an item whose mark is written now is
        // read as shown, and one whose date changed meanwhile is read as due.
        wa->reminders.lock()->write_marks(
            [&](std::int64_t id, const std::string& echeance) { return bool(write_mark(*db, id, echeance)); });
        auto read = scan_open_items(*db, now, today);
        if (read) scan = std::move(*read);
        auto reminders = wa->reminders.lock();
        if (read) {
            std::set<std::int64_t> due;
            for (const auto& item : scan.due) due.insert(item.id);
            reminders->keep_refused_of(due);
        }
        std::erase_if(scan.due, [&](const DueItem& item) { return !reminders->take(item.id, item.echeance); });
    }
    auto run = std::make_shared<RunAnswers>(scan.due.size(), now);
    for (auto& item : scan.due) {
        Notification notification = with_glass_sound(Notification{due_item_title(item.type, item.contact), item.quoi});
        app.platform().notify_reminder(notification, [wa, run, item = std::move(item)](Result<void> shown) {
            if (shown) mark_shown(*wa, item);
            else wa->reminders.lock()->refused(item.id, shown.error());
            answered(*wa, *run);
        });
    }
    (void)emit_badge(app, "suivi", scan.count);
}

}  // namespace quilmera
