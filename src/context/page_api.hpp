#pragma once
// The page-API scripts: the bridge (installed in every web view) and the
// global object of the application's own pages built on it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace quilmera {

// The placeholders of the relay script: the web view's secret for one kind
// of document, the largest message and the text that refuses a larger one.
inline constexpr std::string_view kBridgeTokenPlaceholder = "__QUILMERA_TOKEN__";
inline constexpr std::string_view kMessageLimitPlaceholder = "__QUILMERA_LIMIT__";
inline constexpr std::string_view kTooLargePlaceholder = "__QUILMERA_TOO_LARGE__";

// The relay writes every message as
// {"token":"<secret>","cmd":<name>,"args":<arguments>}, the secret first, so
// that the native side can tell a message of no document of its own by its
// first characters and refuse it unread.
inline constexpr std::string_view kMessageTokenHead = "{\"token\":\"";
inline constexpr std::size_t kBridgeTokenLength = 32;  // what make_bridge_token gives

// The scripts of the page's own world in installation order: bridge, core
// (with events), dialog.
std::vector<std::string> page_api_scripts();

// The relay, the one script that reaches the core, for one kind of document
// of one web view: its secret, and the largest message its page may send.
std::string relay_script(std::string_view token, std::size_t limit);

// A fresh secret for one web view: 32 hexadecimal digits from the system's
// random source.
Result<std::string> make_bridge_token();

}  // namespace quilmera
