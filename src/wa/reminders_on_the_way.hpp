#pragma once
// The follow-up reminders handed to the desktop and not yet answered for.
// An item is marked shown only once the desktop has taken its notification,
// so while it is on its way a second run must not hand it over again; one
// the desktop did not take is tried again by a later run. One it took but
// whose mark the store refused waits here, marked in memory only, until a
// later run writes the mark: it does not sound again while the application
// runs, and a restart before the store takes the mark shows it again.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quilmera {

class RemindersOnTheWay {
public:
    // How often the refusals are told: in their first hour, then after it
    // while the desktop gives the same cause.
    static constexpr std::int64_t kTellEvery = 60;
    static constexpr std::int64_t kFirstHour = 3600;
    static constexpr std::int64_t kTellEveryLater = 3600;

    // False when the item is on its way already, or was shown for this due
    // date and its mark waits for the store. A mark that waits for another
    // date is let go: the new date notifies again.
    bool take(std::int64_t id, const std::string& echeance);

    // The desktop took the item, shown for `echeance`; `marked` tells
    // whether the store took its mark. True when marks begin to wait with
    // this one (none waited before).
    bool shown(std::int64_t id, const std::string& echeance, bool marked);

    // Calls `write(id, echeance)` for every mark that waits; those it
    // answers true for (written) wait no more.
    void write_marks(const std::function<bool(std::int64_t, const std::string&)>& write);

    // The desktop did not take the item's reminder, saying `error`.
    void refused(std::int64_t id, std::string_view error);

    // Of the refused reminders, keeps those of items still due: one closed
    // or moved to a later date is no longer a reminder left unshown.
    void keep_refused_of(const std::set<std::int64_t>& due);

    // The log line to write at `now`, when one is due: the number of
    // reminders refused and not taken since, with the latest cause. At
    // once for the first refusal; then at most once a minute for the first
    // hour, and after it once an hour while the cause stays the same (a new
    // cause is told at the next minute).
    std::optional<std::string> tell_refusals(std::int64_t now);

private:
    void forget_refusals_when_none();

    std::set<std::int64_t> on_the_way_;
    std::map<std::int64_t, std::string> unsaved_marks_;  // id -> the due date it was shown for
    std::set<std::int64_t> refused_;                      // not taken since the desktop refused them
    std::string cause_;                                   // of the latest refusal
    std::optional<std::int64_t> first_told_;              // of these refusals
    std::int64_t last_told_ = 0;
    std::string told_cause_;
};

}  // namespace quilmera
