#pragma once
// Page messages written to the web log: js_log and web_debug.

#include <string_view>

#include "platform/page_call.hpp"

namespace quilmera {

class Dispatcher;

// The web-log line of a page message, tagged with the calling web view.
void log_from_webview(const Caller& caller, std::string_view message);

void register_log_commands(Dispatcher& dispatcher);

}  // namespace quilmera
