#pragma once
// What the store keeps of the capture's passes, so that a pass never
// leaves a message behind: how far back the next pass must read, and the
// chats whose whole history a read stopped short of.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "wa/sqlite.hpp"
#include "wa/wa.hpp"

namespace quilmera {

// The time the next pass reads from (before the page's overlap): the
// newest stored message already past at `now`, or, when it is later, the
// start of the last pass that read every chat it listed. A sender's clock
// dates a message as it likes; the pass start is the store's own, so a
// message dated ahead, once its time has passed, cannot hide what came
// while the application was closed. 0 when no message is stored.
std::int64_t pass_read_point(sql::Db& db, std::int64_t now);

// The chats whose history read stopped on a failure, as the last pass left
// them (a JSON array of chat ids): the list held in memory while the store
// cannot write it, else the stored one. The caller holds `Wa.db`'s lock.
json unfinished_histories(Wa& wa, sql::Db& db);

// The end of a pass that started at `started` (0: none known): a complete
// one (every chat read without a failure) becomes the next pass's read
// point; `unfinished`, when given, replaces the list of chats to read whole
// again. A read point the store cannot write leaves the older one, which
// only reads more; a list it cannot write is held in memory until the tick
// writes it (`write_unsaved_pass_record`). Takes `Wa.db`'s lock itself.
void record_pass(Wa& wa, std::int64_t started, bool complete,
                 const std::optional<std::vector<std::string>>& unfinished);

// Writes the list of chats to read whole again that `record_pass` could not.
// Both decide and write under `Wa.db`'s lock: an older list never replaces
// a newer one.
void write_unsaved_pass_record(Wa& wa);

}  // namespace quilmera
