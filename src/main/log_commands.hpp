#pragma once
// Page messages written to the web log, tagged with the calling web view:
// js_log and web_debug, within each web view's budget (page_log_budget.hpp).

#include <string_view>

namespace quilmera {

class Dispatcher;

// The web-log line of a page message, tagged with the calling web view's
// label.
void log_from_webview(std::string_view webview, std::string_view message);

void register_log_commands(Dispatcher& dispatcher);

}  // namespace quilmera
