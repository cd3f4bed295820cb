#include "context/page_api.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "context/page_api/bridge.hpp"
#include "context/page_api/core.hpp"
#include "context/page_api/dialog.hpp"

namespace quilmera {

std::vector<std::string> page_api_scripts() {
    return {std::string(kPageApiBridgeScript), std::string(kPageApiCoreScript), std::string(kPageApiDialogScript)};
}

std::string with_bridge_token(std::string_view script, std::string_view token) {
    std::string out;
    out.reserve(script.size());
    for (;;) {
        auto at = script.find(kBridgeTokenPlaceholder);
        out += script.substr(0, at);
        if (at == std::string_view::npos) return out;
        out += token;
        script.remove_prefix(at + kBridgeTokenPlaceholder.size());
    }
}

Result<std::string> make_bridge_token() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return Err{fmt::format("source aléatoire indisponible : {}", std::strerror(errno))};
        }
        filled += static_cast<std::size_t>(got);
    }
    std::string token;
    for (unsigned char b : bytes) token += fmt::format("{:02x}", b);
    return token;
}

}  // namespace quilmera
