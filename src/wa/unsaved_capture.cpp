#include "wa/unsaved_capture.hpp"

namespace quilmera {

namespace {

// What a record takes in memory, near enough.
std::size_t footprint(const InMsg& msg) {
    return sizeof(InMsg) + msg.id.size() + msg.chat_id.size() + msg.chat_name.size() + msg.sender.size() +
           msg.kind.size() + msg.body.size() + msg.quoted.size();
}

}  // namespace

const InMsg* HeldMessages::find(const std::string& id) const {
    auto version = version_of_.find(id);
    return version == version_of_.end() ? nullptr : &by_version_.at(version->second);
}

std::size_t HeldMessages::hold(const std::vector<InMsg>& msgs) {
    std::size_t let_go = 0;
    for (const auto& msg : msgs) {
        if (msg.id.empty() || msg.chat_id.empty() || msg.ts <= 0) continue;
        erase(msg.id);
        auto version = next_version_++;
        by_version_.emplace(version, msg);
        version_of_.emplace(msg.id, version);
        bytes_ += footprint(msg);
        while (bytes_ > max_bytes_ && by_version_.size() > 1) {
            std::string longest = by_version_.begin()->second.id;
            erase(longest);
            ++let_go;
        }
    }
    return let_go;
}

void HeldMessages::superseded_by(const std::vector<InMsg>& stored) {
    for (const auto& msg : stored) {
        auto at = version_of_.find(msg.id);
        if (at == version_of_.end()) continue;
        if (msg.body.empty() && !by_version_.at(at->second).body.empty()) continue;
        erase(msg.id);
    }
}

std::vector<HeldMessages::Entry> HeldMessages::oldest(std::size_t n) const {
    std::vector<Entry> entries;
    for (auto it = by_version_.begin(); it != by_version_.end() && entries.size() < n; ++it)
        entries.push_back({it->first, it->second});
    return entries;
}

void HeldMessages::written(const std::vector<Entry>& entries) {
    for (const auto& entry : entries) {
        auto at = version_of_.find(entry.msg.id);
        if (at != version_of_.end() && at->second == entry.version) erase(entry.msg.id);
    }
}

void HeldMessages::erase(const std::string& id) {
    auto at = version_of_.find(id);
    if (at == version_of_.end()) return;
    auto record = by_version_.find(at->second);
    bytes_ -= footprint(record->second);
    by_version_.erase(record);
    version_of_.erase(at);
}

}  // namespace quilmera
