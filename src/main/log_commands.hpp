#pragma once
// Page messages written to the web log, tagged with the calling web view:
// js_log and web_debug, within each web view's budget (page_log_budget.hpp).

#include <memory>
#include <string_view>
#include <vector>

#include "main/command.hpp"
#include "main/page_log_budget.hpp"

namespace quilmera {

// The web-log line of a page message, tagged with the calling web view's
// label.
void log_from_webview(std::string_view webview, std::string_view message);

// Writes the line within `webview`'s share of the budget; the first line a
// flood ignores starts the thread that writes the flood's count once it is
// over. Whether the line was written.
bool log_within_budget(App& app, const std::shared_ptr<PageLogBudget>& budget, std::string_view webview,
                       std::string_view message);

// A line of the shell's own under "app". When the page of `from_page` caused
// it, it goes within that web view's share of the shell's budget
// (AppState::app_lines), so that a page cannot flood the log through the
// shell.
void log_app_line(App& app, std::string_view from_page, std::string_view line);

std::vector<Command> log_commands();

}  // namespace quilmera
