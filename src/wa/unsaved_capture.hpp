#pragma once
// What the WhatsApp page handed over and the store could not write (a full
// disk, a disk gone read-only, an I/O error), kept in memory until the tick
// writes it. A live message, or an edit of a message older than any pass
// reads back, comes only once: refused and dropped, it would be lost for
// good. While it waits, the follow-up view says so.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "wa/in_msg.hpp"
#include "wa/retry_pause.hpp"

namespace quilmera {

// The most the messages waiting may take: a full disk during a whole
// history read must not take the memory with it. Past it the records held
// longest go: those come from passes, which read them again.
inline constexpr std::size_t kMaxHeldBytes = std::size_t{64} << 20;

// The newest record of each refused message, in the order they came.
class HeldMessages {
public:
    explicit HeldMessages(std::size_t max_bytes = kMaxHeldBytes) : max_bytes_(max_bytes) {}

    // One record waiting, with the mark that tells it from a newer record
    // of the same message.
    struct Entry {
        std::uint64_t version = 0;
        InMsg msg;
    };

    // Keeps the records of a refused batch that the store would take (an
    // id, a chat, a positive time), each replacing an earlier record of its
    // message. Answers how many records held longest were let go to stay
    // within the bound.
    std::size_t hold(const std::vector<InMsg>& msgs);
    // A batch was stored: a record it brings again goes, unless the stored
    // one came without a text and the held one has one (a message is never
    // emptied, so the held text is still to be written).
    void superseded_by(const std::vector<InMsg>& stored);
    // The record waiting for that message; null when none waits.
    const InMsg* find(const std::string& id) const;
    // Up to `n` records, those held longest first.
    std::vector<Entry> oldest(std::size_t n) const;
    // Those records were written: each goes, unless a newer record of its
    // message came meanwhile.
    void written(const std::vector<Entry>& entries);

    std::size_t size() const { return by_version_.size(); }
    bool empty() const { return by_version_.empty(); }

private:
    void erase(const std::string& id);

    std::map<std::uint64_t, InMsg> by_version_;
    std::unordered_map<std::string, std::uint64_t> version_of_;
    std::uint64_t next_version_ = 1;
    std::size_t bytes_ = 0;
    std::size_t max_bytes_;
};

struct UnsavedCapture {
    HeldMessages messages;
    // A write that the store takes meanwhile (a page's batch) makes the
    // next tick try at once.
    RetryPause retry;
    // The store's error the last time it refused them.
    std::string error;
    // Voice notes whose audio the store could not write: the page then
    // reports them failed, but they are to be fetched again.
    std::set<std::string> voice_notes;
    // The chats to read whole again, as the last pass reported them, while
    // the store could not write the list.
    std::optional<std::vector<std::string>> unfinished;
};

}  // namespace quilmera
