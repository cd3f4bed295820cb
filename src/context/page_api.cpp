/*
 * Supplies the page-API scripts, fills the relay's placeholders per web view, and makes the bridge
 * secret from getrandom as lowercase hexadecimal.
 */
#include "context/page_api.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "context/page_api/bridge.hpp"
#include "context/page_api/core.hpp"
#include "context/page_api/dialog.hpp"
#include "context/page_api/relay.hpp"
#include "context/page_message_limits.hpp"

namespace quilmera {

std::vector<std::string> page_api_scripts() {
    return {std::string(kPageApiBridgeScript), std::string(kPageApiCoreScript), std::string(kPageApiDialogScript)};
}

std::string relay_script(std::string_view token, std::size_t limit) {
    const std::pair<std::string_view, std::string> fills[] = {
        {kBridgeTokenPlaceholder, std::string(token)},
        {kMessageLimitPlaceholder, std::to_string(limit)},
        {kTooLargePlaceholder, dump_json(json(message_too_large_text(limit)))},
    };
    std::string script(kPageApiRelayScript);
    for (const auto& [placeholder, value] : fills) {
        auto at = script.find(placeholder);
        // Only the first occurrence of each placeholder is replaced; an absent placeholder is
        // skipped.
        if (at != std::string::npos) script.replace(at, placeholder.size(), value);
    }
    return script;
}

Result<std::string> make_bridge_token() {
    // 32 / 2 = 16 random bytes, giving 32 hex digits.
    std::array<unsigned char, kBridgeTokenLength / 2> bytes{};  // two hexadecimal digits each
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may return fewer bytes than asked, so the loop resumes at `filled`.
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            // Interrupted by a signal before any bytes; retried.
            if (errno == EINTR) continue;
            return Err{fmt::format("source aléatoire indisponible : {}", std::strerror(errno))};
        }
        filled += static_cast<std::size_t>(got);
    }
    std::string token;
    // "{:02x}" keeps the leading zero: byte 10 becomes "0a".
    for (unsigned char b : bytes) token += fmt::format("{:02x}", b);
    return token;
}

}  // namespace quilmera
