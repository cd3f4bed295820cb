/*
 * Serves the compiled-in front-end files. find locates a path through the perfect-hash slots with
 * one hash and one comparison. get decompresses the file anew on each call. app_assets wraps the
 * generated data once.
 */
#include "context/asset_table.hpp"

#include <brotli/decode.h>

#include <memory>

#include "context/asset_hash.hpp"
#include "context/generated.hpp"

namespace quilmera {

std::optional<std::string> brotli_decompress(std::span<const unsigned char> stored) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;
    std::string out;
    const std::uint8_t* next_in = stored.data();
    std::size_t available_in = stored.size();
    // A 64 KiB chunk on the stack; the output grows chunk by chunk.
    char buffer[64 * 1024];
    for (;;) {
        std::uint8_t* next_out = reinterpret_cast<std::uint8_t*>(buffer);
        std::size_t available_out = sizeof buffer;
        auto status = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                                    &next_out, nullptr);
        // Appended before the status check, so the final chunk is kept on success.
        out.append(buffer, sizeof buffer - available_out);
        if (status == BROTLI_DECODER_RESULT_SUCCESS) return out;
        // The buffer filled up; the loop continues with an empty one.
        if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        // Needing more input after all of it was given means a truncated stream.
        return std::nullopt;  // damaged or cut short
    }
}

const AssetFile* AssetTable::find(std::string_view path) const {
    // No slots means no files, and the mask below needs at least one slot.
    if (data_.slots.empty()) return nullptr;
    auto slot = data_.slots[asset_path_hash(path, data_.seed) & (data_.slots.size() - 1)];
    if (slot < 0) return nullptr;
    const AssetFile& file = data_.files[static_cast<std::size_t>(slot)];
    // A path outside the table may hash onto another file's slot. This comparison rejects it.
    return file.path == path ? &file : nullptr;
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
    const AssetFile* file = find(path);
    if (!file) return std::nullopt;
    return brotli_decompress(file->stored);
}

std::vector<std::string> AssetTable::script_hashes() const {
    return {data_.script_hashes.begin(), data_.script_hashes.end()};
}

const AssetTable& app_assets() {
    static const AssetTable table(generated::kAppAssets);
    return table;
}

}  // namespace quilmera
