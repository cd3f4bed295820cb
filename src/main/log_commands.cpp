/*
 * Sends page messages to the web log under the calling web view's label, through a PageLogBudget
 * that counts the lines past each view's limit instead of writing them. When a view's flood
 * begins, log_within_budget spawns a watcher thread that polls settle until the count is written.
 * js_log also copies each written line to standard error with a "[ui] " prefix, while web_debug
 * only logs. log_app_line sends shell lines caused by a page through the shared app_lines budget.
 */
#include "main/log_commands.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "common/web_log.hpp"
#include "main/app.hpp"
#include "main/page_log_budget.hpp"

namespace quilmera {

namespace {

// Both commands take the same single argument, named "msg" in keys().
struct LogArgs {
    std::string msg;
    static constexpr auto keys() { return std::array{arg<&LogArgs::msg>("msg")}; }
};

}  // namespace

void log_from_webview(std::string_view webview, std::string_view message) { web_log(webview, message); }

bool log_within_budget(App& app, const std::shared_ptr<PageLogBudget>& budget, std::string_view webview,
                       std::string_view message) {
    auto outcome = budget->log(webview, message);
    if (outcome == PageLogBudget::Outcome::FloodBegins) {
        // Only FloodBegins spawns a thread, so a view has at most one watcher per flood; the
        // lambda holds its own copy of the shared budget and of the label, because the caller's
        // string view may not outlive the call.
        app.spawn([&app, budget, webview = std::string(webview)](std::stop_token) {
            for (;;) {
                auto wait = budget->settle(webview);
                if (wait == 0) return;
                // settle answers 0 once the count is written; when sleep_for returns false, flush
                // writes the pending count without waiting.
                if (!app.sleep_for(std::chrono::milliseconds(wait))) return budget->flush(webview);
            }
        });
    }
    // FloodBegins counts as not written, the same as Ignored.
    return outcome == PageLogBudget::Outcome::Written;
}

void log_app_line(App& app, std::string_view from_page, std::string_view line) {
    // An empty from_page marks the shell's own line, which is written without any budget.
    if (from_page.empty())
        web_log("app", line);
    else
        log_within_budget(app, app.state().app_lines, from_page, line);
}

std::vector<Command> log_commands() {
    // One budget for both commands: they write under the same label.
    auto budget = std::make_shared<PageLogBudget>(log_from_webview, wall_clock_ms);
    auto js_log = [budget](const Call& call, const LogArgs& args) -> Result<json> {
        if (log_within_budget(call.app, budget, call.caller.webview, args.msg)) {
            std::string line = "[ui] " + args.msg + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);  // a failed write is ignored
        }
        return json(nullptr);
    };
    auto web_debug = [budget](const Call& call, const LogArgs& args) -> Result<json> {
        log_within_budget(call.app, budget, call.caller.webview, args.msg);
        return json(nullptr);
    };
    return {
        command<LogArgs>("js_log", {Capability::ShellPage}, js_log),
        command<LogArgs>("web_debug", {Capability::ServicePages}, web_debug),
    };
}

}  // namespace quilmera
