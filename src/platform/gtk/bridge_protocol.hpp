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

namespace quilmera {

// The name of the script message handler the page-API script posts to.
inline constexpr std::string_view kBridgeHandlerName = "quilmera";

// The two secrets of one web view. Documents of the app's own scheme are
// given `local`, every other document `remote`; a message's token thus says
// which kind of document sent it, whatever the web view shows by the time
// the message is handled.
struct BridgeTokens {
    std::string local;
    std::string remote;
};

struct BridgeRequest {
    std::string command;
    json args = json::object();
    bool local = false;  // sent with the local token
};

// Reads a page's message {"token", "cmd", "args"}. A message whose token is
// neither of this web view's (a sub-frame, a page script that forged a
// call) is refused.
Result<BridgeRequest> parse_bridge_message(std::string_view text, const BridgeTokens& tokens);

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
