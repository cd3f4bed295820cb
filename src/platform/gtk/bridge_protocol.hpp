#pragma once
// What travels between a page and the core through the web-view bridge, free
// of any engine: the page's message, the reply text, the scripts that carry
// events and channel messages into a page, and the table of streaming
// channels. (The token itself and the page-API scripts are the context's.)

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.hpp"
#include "common/result.hpp"
#include "context/page_api.hpp"

namespace quilmera {

// The name of the script message handler the relay posts to, and of the
// script world the two live in, apart from the page's own.
inline constexpr std::string_view kBridgeHandlerName = "quilmera";
inline constexpr std::string_view kBridgeWorldName = "quilmera";

// The three secrets of one web view, one per kind of document: the app's
// own pages get `local`, https pages `remote`, every other document (http,
// data:, about:) `other`. A message's token thus says which kind of document
// sent it, whatever the web view shows, or is loading, by the time the
// message is handled.
struct BridgeTokens {
    std::string local;
    std::string remote;
    std::string other;
};

// Who sent a message, by the token it carries.
enum class SenderKind { Unknown, AppPage, HttpsPage, OtherPage };

struct BridgeRequest {
    std::string command;
    json args = json::object();
    SenderKind sender = SenderKind::Unknown;
};

inline constexpr std::string_view kNoTokenText = "message refusé : jeton absent ou invalide";

// How many characters of a message `sender_of` reads: the token and what
// encloses it.
inline constexpr std::size_t kMessageHeadLength = kMessageTokenHead.size() + kBridgeTokenLength + 1;

// The sender of a message, read from its first kMessageHeadLength
// characters only, where the page API writes the token: nothing further is
// read, so a message of no document of ours (a frame, a page script) costs
// the same whatever its size. Compared in constant time with each token.
SenderKind sender_of(std::string_view head, const BridgeTokens& tokens);

// The address the access check is given for a sender: the address of the
// web view's committed document when that document is of the sender's kind.
// Otherwise the sender is a document that has been replaced since (its late
// message), whose address is unknown: empty, which no remote pattern fits.
std::string sender_address(SenderKind sender, std::string_view committed);

// Reads the command and arguments of a message whose sender is known.
Result<BridgeRequest> read_bridge_message(std::string_view text, SenderKind sender);

// The whole reading, in the bridge's order: the sender by its token, the
// size against `limit`, then the text.
Result<BridgeRequest> parse_bridge_message(std::string_view text, const BridgeTokens& tokens, std::size_t limit);

// The reply the page's promise receives: {"ok": value} or {"err": text}.
std::string bridge_reply(const Result<ordered_json>& result);

// Scripts evaluated in a page: an event for its listeners, a message on one
// of its streaming channels. Both do nothing on a page without our page API.
std::string event_script(std::string_view event, std::string_view payload_json);
std::string channel_script(std::uint64_t page_channel, const json& message);

// Streaming channels: each page numbers its own channels, so every
// (web view, page number) pair gets an application-wide number, which is
// what the core sends on. Bound only for the arguments that a command
// declares as channels, after the call was admitted; at most
// kMaxChannelsPerWebView per page. Thread-safe.
class ChannelTable {
public:
    struct Binding {
        std::string webview;
        std::uint64_t page_channel = 0;
    };

    // The application-wide number of the page's channel; the same pair keeps
    // its number.
    Result<std::uint64_t> bind(std::string_view webview, std::uint64_t page_channel);
    std::optional<Binding> find(std::uint64_t channel) const;
    // The page of this web view is gone: its channels are dropped.
    void drop_webview(std::string_view webview);

private:
    using Key = std::pair<std::string, std::uint64_t>;  // web view, page number

    mutable std::mutex mutex_;
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, Binding> bindings_;
    std::map<Key, std::uint64_t> numbers_;
    std::map<std::string, std::size_t, std::less<>> per_webview_;
};

}  // namespace quilmera
