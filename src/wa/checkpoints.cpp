#include "wa/checkpoints.hpp"

#include <atomic>

#include "platform/platform.hpp"

namespace quilmera {

namespace {

// SQLite's own threshold for its automatic checkpoint.
constexpr int kRequestPages = 1000;
// About 40 MiB: should the main loop not come round, the log stays bounded.
constexpr int kInlinePages = 10'000;

}  // namespace

void checkpoint_between_commits(Platform& platform, const std::shared_ptr<Wa>& wa) {
    // One checkpoint queued at a time; the commits that follow it before it
    // runs have nothing to add.
    auto queued = std::make_shared<std::atomic<bool>>(false);
    auto request = [&platform, store = std::weak_ptr<Wa>(wa), queued] {
        if (queued->exchange(true)) return;
        platform.run_on_main([store, queued] {
            queued->store(false);
            if (auto alive = store.lock()) (void)alive->db.lock()->checkpoint();
        });
    };
    wa->db.lock()->defer_checkpoints(std::move(request), kRequestPages, kInlinePages);
}

}  // namespace quilmera
