#pragma once
// When suivi.db's write-ahead log is copied back into the database file.

#include <memory>

#include "wa/wa.hpp"

namespace quilmera {

class Platform;

// Runs the log's checkpoints as steps of their own on the main thread,
// between the commits. A checkpoint writes about a thousand pages into
// suivi.db and syncs it; inside a capture batch's commit, where SQLite runs
// it by itself, it doubled the time that batch held the main loop.
void checkpoint_between_commits(Platform& platform, const std::shared_ptr<Wa>& wa);

}  // namespace quilmera
