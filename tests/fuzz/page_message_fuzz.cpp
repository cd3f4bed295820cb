// libFuzzer target: the bridge's reading of a page's message, the first
// thing any page reaches (tools/fuzz-page-messages builds and runs it).
// Besides not crashing, what is read must be what the core can handle: a
// command name, arguments within the depth limit, and JSON that writes out
// and reads back to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json.hpp"
#include "context/page_message_limits.hpp"
#include "platform/gtk/bridge_protocol.hpp"

namespace {

using quilmera::json;

// Depth of a value, counted without recursion.
std::size_t depth_of(const json& value) {
    std::size_t deepest = 0;
    std::vector<std::pair<const json*, std::size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        auto [at, depth] = pending.back();
        pending.pop_back();
        if (!at->is_structured()) continue;
        deepest = std::max(deepest, depth);
        for (const auto& child : *at) pending.emplace_back(&child, depth + 1);
    }
    return deepest;
}

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const quilmera::BridgeTokens tokens{"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210",
                                               "00112233445566778899aabbccddeeff"};
    std::string_view text(reinterpret_cast<const char*>(data), size);

    auto parsed = quilmera::parse_page_json(text);
    if (parsed) {
        check(depth_of(*parsed) <= quilmera::kMaxPageJsonDepth);
        auto again = quilmera::parse_page_json(quilmera::dump_json(*parsed));
        check(again.ok() && *again == *parsed);
    } else {
        check(!parsed.error().empty());
    }

    auto request = quilmera::parse_bridge_message(text, tokens, quilmera::kWhatsAppMessageLimit);
    if (request) {
        check(parsed.ok() && !request->command.empty());
        json copy = request->args;  // what any later reader may do with them
        check(depth_of(copy) < quilmera::kMaxPageJsonDepth);
        (void)quilmera::bridge_reply(quilmera::ordered_json(copy));
    }
    return 0;
}
