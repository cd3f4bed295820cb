/*
 * Reads a page's message in a fixed order: the sender kind from the token at its head, then its
 * size, then its JSON body as a command and arguments. It also writes the reply text and the
 * scripts that carry events and channel messages into a page. ChannelTable maps each (web view,
 * page channel) pair to an application-wide number under one mutex. Entries stay until
 * drop_webview removes every entry of a web view.
 */
#include "platform/gtk/bridge_protocol.hpp"

#include <fmt/format.h>

#include "context/app_url.hpp"
#include "context/page_message_limits.hpp"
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

SenderKind sender_of(std::string_view head, const BridgeTokens& tokens) {
    // The head must be long enough, begin with the token head, and hold a closing quote in its
    // last place; the token is the characters between.
    if (head.size() < kMessageHeadLength || !head.starts_with(kMessageTokenHead) || head[kMessageHeadLength - 1] != '"')
        return SenderKind::Unknown;
    std::string_view token = head.substr(kMessageTokenHead.size(), kBridgeTokenLength);
    // Every token is compared, so the time taken says nothing of which one
    // came close.
    bool local = same_secret(token, tokens.local);
    bool remote = same_secret(token, tokens.remote);
    bool other = same_secret(token, tokens.other);
    // Should more than one token match, local wins over remote, and remote over other.
    return local ? SenderKind::AppPage : remote ? SenderKind::HttpsPage : other ? SenderKind::OtherPage : SenderKind::Unknown;
}

std::string sender_address(SenderKind sender, std::string_view committed) {
    bool app = is_app_url(committed);
    bool https = committed.starts_with("https:");
    // An Unknown sender always yields empty. For example, an HttpsPage sender while an app page is
    // committed also yields empty.
    bool agrees = sender == SenderKind::AppPage     ? app
                  : sender == SenderKind::HttpsPage ? https
                  : sender == SenderKind::OtherPage ? !app && !https
                                                    : false;
    return agrees ? std::string(committed) : std::string();
}

Result<BridgeRequest> read_bridge_message(std::string_view text, SenderKind sender) {
    auto parsed = parse_page_json(text);
    if (!parsed) return Err{fmt::format("message illisible : {}", parsed.error())};
    json& message = *parsed;
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
        return Err{"message invalide : nom de commande absent"};
    // The command name is moved out of the parsed message, not copied.
    BridgeRequest request{std::move(cmd->get_ref<std::string&>()), json::object(), sender};
    // Moved, never copied: the arguments may be a voice note of megabytes.
    if (auto args = message.find("args"); args != message.end() && !args->is_null()) request.args = std::move(*args);
    return request;
}

Result<BridgeRequest> parse_bridge_message(std::string_view text, const BridgeTokens& tokens, std::size_t limit) {
    SenderKind sender = sender_of(text.substr(0, kMessageHeadLength), tokens);
    if (sender == SenderKind::Unknown) return Err{std::string(kNoTokenText)};
    // The size is checked only after the sender is known, so an unknown sender is refused without
    // its length being looked at.
    if (text.size() > limit) return Err{message_too_large_text(limit)};
    return read_bridge_message(text, sender);
}

std::string bridge_reply(const Result<ordered_json>& result) {
    if (result) return dump_json(ordered_json{{"ok", result.value()}});
    return dump_json(ordered_json{{"err", result.error()}});
}

std::string event_script(std::string_view event, std::string_view payload_json) {
    // The payload text is encoded as a JSON string literal, so the listener receives it as a
    // string to parse rather than as live script.
    return fmt::format("window.__quilmeraDispatchEvent&&window.__quilmeraDispatchEvent({},{});",
                       dump_json(json(std::string(event))), dump_json(json(std::string(payload_json))));
}

std::string channel_script(std::uint64_t page_channel, const json& message) {
    // The message is serialized, then quoted again as a string literal; the page channel number is
    // written out in decimal.
    return fmt::format("window.__quilmeraChannelMessage&&window.__quilmeraChannelMessage({},{});",
                       page_channel, dump_json(json(dump_json(message))));
}

// Numbers start at 1 and are never reused. For example, binding ("v", 7) first gives 1, and
// binding it again returns 1 without counting again. A 257th distinct channel for the same web
// view is refused.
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
    // Keys sort by web view, then by number, so the lower bound at number 0 finds the view's first
    // key, and all of its keys follow in a row.
    Key first{std::string(webview), 0};
    auto it = numbers_.lower_bound(first);
    while (it != numbers_.end() && it->first.first == webview) {
        bindings_.erase(it->second);
        it = numbers_.erase(it);
    }
    // The count is reset with the entries, so a new page in the same web view starts again at zero
    // channels held.
    if (auto held = per_webview_.find(webview); held != per_webview_.end()) per_webview_.erase(held);
}

}  // namespace quilmera
