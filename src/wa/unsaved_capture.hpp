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
#include "wa/let_go_log.hpp"
#include "wa/retry_pause.hpp"

namespace quilmera {

// The most the messages waiting may take: a full disk during a whole
// history read must not take the memory with it. Past it the records that
// a later pass brings again go first, those held longest first; a record
// that comes only once goes only when no other is left, and is lost.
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
    // message. `from_pass`: a later pass of the page reads them again. A
    // record that replaces one held comes again only when both do: the
    // held one may be an edit no pass brings back. Answers what was let go
    // to stay within the bound.
    LetGo hold(const std::vector<InMsg>& msgs, bool from_pass);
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
    struct Held {
        InMsg msg;
        bool comes_again = false;
    };
    void erase(const std::string& id);

    std::map<std::uint64_t, Held> by_version_;
    // The versions of the records a later pass brings again: the first to go.
    std::set<std::uint64_t> coming_again_;
    std::unordered_map<std::string, std::uint64_t> version_of_;
    std::uint64_t next_version_ = 1;
    std::size_t bytes_ = 0;
    std::size_t max_bytes_;
};

// Each part is read and changed under `Wa.unsaved`'s lock, taken while
// `Wa.db`'s is held wherever it must agree with the store (see wa.hpp).
struct UnsavedCapture {
    HeldMessages messages;
    // A write that the store takes meanwhile (a page's batch) makes the
    // next tick try at once.
    RetryPause retry;
    // The store's error the last time it refused them.
    std::string error;
    // The records let go at the bound, told in the log once a minute.
    LetGoLog let_go;
    // Voice notes whose audio the store could not write: the page then
    // reports them failed, but they are to be fetched again.
    std::set<std::string> voice_notes;
    // The chats to read whole again, as the last pass reported them, while
    // the store could not write the list.
    std::optional<std::vector<std::string>> unfinished;
};

}  // namespace quilmera
