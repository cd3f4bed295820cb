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

Result<BridgeRequest> parse_bridge_message(std::string_view text, const BridgeTokens& tokens) {
    auto parsed = parse_page_json(text);
    if (!parsed) return Err{fmt::format("message illisible : {}", parsed.error())};
    if (!parsed->is_object()) return Err{"message refusé : jeton absent ou invalide"};
    json& message = *parsed;
    auto given = message.find("token");
    if (given == message.end() || !given->is_string()) return Err{"message refusé : jeton absent ou invalide"};
    const std::string& text_token = given->get_ref<const std::string&>();
    bool local = !tokens.local.empty() && same_secret(text_token, tokens.local);
    if (!local && (tokens.remote.empty() || !same_secret(text_token, tokens.remote)))
        return Err{"message refusé : jeton absent ou invalide"};
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
        return Err{"message invalide : nom de commande absent"};
    BridgeRequest request{std::move(cmd->get_ref<std::string&>()), json::object(), local};
    // Moved, never copied: the arguments may be a voice note of megabytes.
    if (auto args = message.find("args"); args != message.end() && !args->is_null()) request.args = std::move(*args);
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

Result<std::uint64_t> ChannelTable::bind(std::string_view webview, std::uint64_t page_channel) {
    std::lock_guard lock(mutex_);
    Key key{std::string(webview), page_channel};
    if (auto known = numbers_.find(key); known != numbers_.end()) return known->second;
    std::size_t& held = per_webview_[key.first];
    if (held >= kMaxChannelsPerWebView) return Err{too_many_channels_text()};
    ++held;
    std::uint64_t id = next_++;
    bindings_[id] = Binding{key.first, page_channel};
    numbers_.emplace(std::move(key), id);
    return id;
}

std::optional<ChannelTable::Binding> ChannelTable::find(std::uint64_t channel) const {
    std::lock_guard lock(mutex_);
    auto it = bindings_.find(channel);
    if (it == bindings_.end()) return std::nullopt;
    return it->second;
}

void ChannelTable::drop_webview(std::string_view webview) {
    std::lock_guard lock(mutex_);
    Key first{std::string(webview), 0};
    auto it = numbers_.lower_bound(first);
    while (it != numbers_.end() && it->first.first == webview) {
        bindings_.erase(it->second);
        it = numbers_.erase(it);
    }
    if (auto held = per_webview_.find(webview); held != per_webview_.end()) per_webview_.erase(held);
}

}  // namespace quilmera
