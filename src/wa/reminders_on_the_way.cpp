#include "wa/reminders_on_the_way.hpp"

#include <fmt/format.h>

namespace quilmera {

bool RemindersOnTheWay::take(std::int64_t id, const std::string& echeance) {
    if (on_the_way_.contains(id)) return false;
    if (auto mark = unsaved_marks_.find(id); mark != unsaved_marks_.end()) {
        if (mark->second == echeance) return false;
        unsaved_marks_.erase(mark);
    }
    on_the_way_.insert(id);
    return true;
}

bool RemindersOnTheWay::shown(std::int64_t id, const std::string& echeance, bool marked) {
    on_the_way_.erase(id);
    refused_.erase(id);
    forget_refusals_when_none();
    if (marked) {
        unsaved_marks_.erase(id);
        return false;
    }
    bool first = unsaved_marks_.empty();
    unsaved_marks_.insert_or_assign(id, echeance);
    return first;
}

void RemindersOnTheWay::write_marks(const std::function<bool(std::int64_t, const std::string&)>& write) {
    std::erase_if(unsaved_marks_, [&](const auto& mark) { return write(mark.first, mark.second); });
}

void RemindersOnTheWay::refused(std::int64_t id, std::string_view error) {
    on_the_way_.erase(id);
    refused_.insert(id);
    cause_ = error;
}

void RemindersOnTheWay::keep_refused_of(const std::set<std::int64_t>& due) {
    std::erase_if(refused_, [&](std::int64_t id) { return !due.contains(id); });
    forget_refusals_when_none();
}

std::optional<std::string> RemindersOnTheWay::tell_refusals(std::int64_t now) {
    if (refused_.empty()) return std::nullopt;
    if (first_told_) {
        // A new cause is told at the next minute, never sooner: a desktop
        // that changes its answer must not make the log run.
        bool same = cause_ == told_cause_;
        std::int64_t every = same && now - *first_told_ >= kFirstHour ? kTellEveryLater : kTellEvery;
        // A clock set back tells at once rather than falling silent.
        if (now >= last_told_ && now - last_told_ < every) return std::nullopt;
    }
    if (!first_told_) first_told_ = now;
    last_told_ = now;
    told_cause_ = cause_;
    return fmt::format("{} rappel(s) non affiché(s) : {} ; nouvel essai automatique", refused_.size(), cause_);
}

// Every refused reminder has been taken (or is no longer due): the next
// refusal starts a new count, told at once.
void RemindersOnTheWay::forget_refusals_when_none() {
    if (!refused_.empty()) return;
    first_told_.reset();
    told_cause_.clear();
}

}  // namespace quilmera
