/*
 * Holds the refused records of each message under three indexes. `by_version_` orders them by
 * arrival through versions drawn from `next_version_`. `version_of_` gives each message id its one
 * held version. `coming_again_` lists the versions a later pass brings back. Every removal goes
 * through `erase`, which keeps the three indexes and `bytes_` in step. Versions let `written` tell
 * the record that was written from a newer one of the same message that came meanwhile.
 */
#include "wa/unsaved_capture.hpp"

namespace quilmera {

namespace {

// What a record takes in memory, near enough.
std::size_t footprint(const InMsg& msg) {
    // String sizes, not capacities, are added to the size of the record itself.
    return sizeof(InMsg) + msg.id.size() + msg.chat_id.size() + msg.chat_name.size() + msg.sender.size() +
           msg.kind.size() + msg.body.size() + msg.quoted.size();
}

}  // namespace

const InMsg* HeldMessages::find(const std::string& id) const {
    auto version = version_of_.find(id);
    // `at` relies on `version_of_` and `by_version_` always naming the same records.
    return version == version_of_.end() ? nullptr : &by_version_.at(version->second).msg;
}

LetGo HeldMessages::hold(const std::vector<InMsg>& msgs, bool from_pass) {
    LetGo let_go;
    for (const auto& msg : msgs) {
        if (!storable(msg)) continue;
        bool comes_again = from_pass;
        if (auto held = version_of_.find(msg.id); held != version_of_.end()) {
            // A held edit marked as not coming again, replaced by a pass record, stays marked as
            // not coming again.
            comes_again = comes_again && by_version_.at(held->second).comes_again;
            erase(msg.id);
        }
        // A replacement takes a new, larger version, so it moves to the back of the order.
        auto version = next_version_++;
        by_version_.emplace(version, Held{msg, comes_again});
        version_of_.emplace(msg.id, version);
        if (comes_again) coming_again_.insert(version);
        bytes_ += footprint(msg);
        // The loop stops once one record is left, whatever its size.
        while (bytes_ > max_bytes_ && by_version_.size() > 1) {
            // Records that come only once are let go only when no record that comes again remains,
            // oldest first.
            bool once_only = coming_again_.empty();
            auto version_to_go = once_only ? by_version_.begin()->first : *coming_again_.begin();
            erase(by_version_.at(version_to_go).msg.id);
            ++let_go.records;
            if (once_only) ++let_go.once_only;
        }
    }
    return let_go;
}

void HeldMessages::superseded_by(const std::vector<InMsg>& stored) {
    for (const auto& msg : stored) {
        auto at = version_of_.find(msg.id);
        if (at == version_of_.end()) continue;
        // A stored record with an empty body leaves a held record that has text.
        if (msg.body.empty() && !by_version_.at(at->second).msg.body.empty()) continue;
        erase(msg.id);
    }
}

std::vector<HeldMessages::Entry> HeldMessages::oldest(std::size_t n) const {
    std::vector<Entry> entries;
    // The map is ordered by version, so iteration yields the records held longest first.
    for (auto it = by_version_.begin(); it != by_version_.end() && entries.size() < n; ++it)
        entries.push_back({it->first, it->second.msg});
    return entries;
}

void HeldMessages::written(const std::vector<Entry>& entries) {
    for (const auto& entry : entries) {
        auto at = version_of_.find(entry.msg.id);
        // A different version means a newer record of the message arrived after `oldest`, and that
        // record stays.
        if (at != version_of_.end() && at->second == entry.version) erase(entry.msg.id);
    }
}

void HeldMessages::erase(const std::string& id) {
    auto at = version_of_.find(id);
    // An unknown id does nothing.
    if (at == version_of_.end()) return;
    auto record = by_version_.find(at->second);
    bytes_ -= footprint(record->second.msg);
    coming_again_.erase(at->second);
    by_version_.erase(record);
    version_of_.erase(at);
}

}  // namespace quilmera
