#pragma once
// The front-end files compiled into the program: each stored as a brotli
// stream under its path in the `ui` folder with a leading "/", plus the
// "'sha256-…'" hashes of the script files, sorted.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quilmera {

struct AssetFile {
    std::string_view path;                   // "/index.html", "/vendor/xterm.js", …
    std::span<const unsigned char> stored;   // brotli stream of the plain bytes
};

// What the build writes; see asset_hash.hpp for the slots.
struct AssetTableData {
    std::span<const AssetFile> files;
    std::span<const std::int32_t> slots;
    std::uint32_t seed = 0;
    std::span<const std::string_view> script_hashes;
};

class AssetTable {
public:
    explicit AssetTable(AssetTableData data) : data_(data) {}

    // The plain bytes stored under exactly `path`, decompressed anew on each
    // call; none when the path is not in the table.
    std::optional<std::string> get(std::string_view path) const;
    // Every file with its bytes still compressed.
    std::span<const AssetFile> files() const { return data_.files; }
    // The script hashes of the script files. They hold for every page: no
    // page has an inline script of its own.
    std::vector<std::string> script_hashes() const;

private:
    const AssetFile* find(std::string_view path) const;
    AssetTableData data_;
};

// The table built from the `ui` folder.
const AssetTable& app_assets();

// A brotli stream's plain bytes; none when the stream is damaged.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> stored);

}  // namespace quilmera
