#pragma once
// The perfect hash of the front-end file table: the build tool searches a
// seed under which every path gets a slot of its own, the program looks a
// path up with one hash and one comparison. Header-only: the build tool uses
// it before the core library exists.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quilmera {

// FNV-1a over the path, started from a seed-dependent basis, then mixed so
// that the high bits reach the low ones: the slot is taken from the low bits,
// which FNV alone computes from the low bits of the basis only (16 seeds at
// most for a 16-slot table, and none of them may fit).
constexpr std::uint32_t asset_path_hash(std::string_view path, std::uint32_t seed) {
    std::uint32_t hash = 2166136261u ^ (seed * 0x9e3779b9u);
    for (char c : path) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    hash ^= hash >> 16;
    hash *= 0x85ebca6bu;
    hash ^= hash >> 13;
    return hash;
}

struct AssetSlots {
    std::uint32_t seed = 0;
    std::vector<std::int32_t> slots;  // slot -> index into the paths, -1 when free
};

// Slots for `paths` (distinct), a power of two at least twice their number.
inline AssetSlots build_asset_slots(const std::vector<std::string>& paths) {
    std::size_t size = 1;
    while (size < 2 * paths.size()) size *= 2;
    for (std::uint32_t seed = 0;; ++seed) {
        AssetSlots out{seed, std::vector<std::int32_t>(size, -1)};
        bool clash = false;
        for (std::size_t i = 0; i < paths.size() && !clash; ++i) {
            auto& slot = out.slots[asset_path_hash(paths[i], seed) & (size - 1)];
            clash = slot >= 0;
            slot = static_cast<std::int32_t>(i);
        }
        if (!clash) return out;
    }
}

}  // namespace quilmera
