#include "platform/gtk/bridge_protocol.hpp"

#include <fmt/format.h>

#include "platform/channel_token.hpp"

namespace quilmera {

namespace {

// Compares without an early exit, so the time taken says nothing of where
// a forged token first differs.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

Result<BridgeRequest> parse_bridge_message(std::string_view text, std::string_view token) {
    auto parsed = parse_page_json(text);
    if (!parsed || !parsed->is_object()) return Err{"message refusé : jeton absent ou invalide"};
    const json& message = *parsed;
    auto given = message.find("token");
    if (token.empty() || given == message.end() || !given->is_string() ||
        !same_secret(given->get_ref<const std::string&>(), token))
        return Err{"message refusé : jeton absent ou invalide"};
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
        return Err{"message invalide : nom de commande absent"};
    BridgeRequest request{cmd->get<std::string>(), json::object()};
    if (auto args = message.find("args"); args != message.end() && !args->is_null()) request.args = *args;
    return request;
}

std::string bridge_reply(const Result<ordered_json>& result) {
    if (result) return dump_json(ordered_json{{"ok", result.value()}});
    return dump_json(ordered_json{{"err", result.error()}});
}

std::string event_script(std::string_view event, std::string_view payload_json) {
    return fmt::format("window.__quilmeraDispatchEvent&&window.__quilmeraDispatchEvent({},{});",
                       dump_json(json(std::string(event))), dump_json(json(std::string(payload_json))));
}

std::string channel_script(std::uint64_t page_channel, const json& message) {
    return fmt::format("window.__quilmeraChannelMessage&&window.__quilmeraChannelMessage({},{});",
                       page_channel, dump_json(json(dump_json(message))));
}

void ChannelTable::bind_tokens(json& args, const std::string& webview) {
    if (!args.is_object()) return;
    std::lock_guard lock(mutex_);
    for (auto it = args.begin(); it != args.end(); ++it) {
        json& value = *it;
        if (!value.is_string()) continue;
        auto page_channel = parse_channel_token(value.get_ref<const std::string&>());
        if (!page_channel) continue;
        std::uint64_t id = 0;
        for (const auto& [existing, binding] : bindings_)
            if (binding.webview == webview && binding.page_channel == *page_channel) id = existing;
        if (id == 0) {
            id = next_++;
            bindings_[id] = Binding{webview, *page_channel};
        }
        value = channel_token(id);
    }
}

std::optional<ChannelTable::Binding> ChannelTable::find(std::uint64_t channel) const {
    std::lock_guard lock(mutex_);
    auto it = bindings_.find(channel);
    if (it == bindings_.end()) return std::nullopt;
    return it->second;
}

void ChannelTable::drop_webview(std::string_view webview) {
    std::lock_guard lock(mutex_);
    std::erase_if(bindings_, [&](const auto& entry) { return entry.second.webview == webview; });
}

}  // namespace quilmera
