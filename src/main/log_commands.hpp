#pragma once
// Page messages written to the web log, tagged with the calling web view:
// js_log and web_debug, within each web view's budget (page_log_budget.hpp).

#include <string_view>
#include <vector>

#include "main/command.hpp"

namespace quilmera {

// The web-log line of a page message, tagged with the calling web view's
// label.
void log_from_webview(std::string_view webview, std::string_view message);

std::vector<Command> log_commands();

}  // namespace quilmera
