#pragma once
// Page messages that a hostile or unlucky page sends, as one table for the
// bridge's own reading of them (tests/gui) and for the headless host
// (tests/integration).

#include <cstddef>
#include <string>
#include <vector>

namespace quilmera::test {

// Who sends the message, as the bridge knows it: by the token it carries.
enum class Sender {
    AppPage,     // the shell page: the local token
    RemotePage,  // an https page (the WhatsApp page, a site): the remote token
    HttpPage,    // a page of any other address: the other token
    NoToken,     // no token at all (a frame, a page script)
    OtherToken,  // a token of no web view (forged, or another web view's)
};

struct HostileMessage {
    std::string name;
    Sender sender;
    std::string webview;  // the calling web view, in window "main"
    std::string url;      // the sending document's address
    std::string command;
    std::string args;  // the JSON text of "args" as the page sends it
    // Empty when the message is read and admitted; else a part of the text
    // that refuses it.
    std::string refusal;
    // The address of the document the web view has committed when the
    // message is handled, when it is no longer the sender's (a late message
    // of a replaced document).
    std::string url_when_handled = {};
};

// `depth` arrays, one inside the other: "[[[...]]]".
std::string nested_arrays(std::size_t depth);

std::vector<HostileMessage> hostile_messages();

// `count` arguments that all look like channel tokens, for a command that
// takes none.
std::string channel_flood_args(int count);

// The page's message as the bridge receives it, and as a line of the host.
std::string bridge_text(const HostileMessage& message, const std::string& token);
std::string host_line(const HostileMessage& message, int id);

inline constexpr const char* kAppPageUrl = "quilmera://localhost/index.html";
inline constexpr const char* kRemotePageUrl = "https://web.whatsapp.com/";

}  // namespace quilmera::test
