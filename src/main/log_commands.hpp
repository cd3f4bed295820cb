#pragma once
// Page messages written to the web log, tagged with the calling web view:
// js_log and web_debug, within each web view's budget (page_log_budget.hpp).

namespace quilmera {

class Dispatcher;

void register_log_commands(Dispatcher& dispatcher);

}  // namespace quilmera
