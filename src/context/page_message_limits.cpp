/*
 * Chooses the message limit per web view, words the refusal, and computes a call's message size in
 * the relay's format.
 */
#include "context/page_message_limits.hpp"

#include <fmt/format.h>

#include "context/page_api.hpp"

namespace quilmera {

std::size_t page_message_limit(std::string_view webview, bool https) {
    return webview == "whatsapp" && https ? kWhatsAppMessageLimit : kPageMessageLimit;
}

std::string message_too_large_text(std::size_t limit) {
    // The shift gives whole MiB, rounded down: 1 << 20 gives 1 and 24 MiB gives 24.
    return fmt::format("message refusé : trop volumineux (au plus {} Mo)", limit >> 20);
}

// Sum of the fixed parts and the dumps. For command "x" with args dumping to 2 characters: 10 + 32
// + 8 + 3 + 8 + 2 + 1 (closing brace) = 64.
std::size_t page_message_size(const std::string& command, const json& args) {
    // {"token":"<token>","cmd":<name>,"args":<arguments>}
    return kMessageTokenHead.size() + kBridgeTokenLength + std::string_view(R"(","cmd":)").size() +
           dump_json(json(command)).size() + std::string_view(R"(,"args":)").size() + dump_json(args).size() + 1;
}

}  // namespace quilmera
