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

std::int64_t wall_ms() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

// Logs the page's line within its web view's budget; the first line a flood
// ignores starts the thread that writes the flood's count once it is over.
bool log_within_budget(const std::shared_ptr<PageLogBudget>& budget, const Call& call, std::string_view message) {
    auto outcome = budget->log(call.caller.webview, message);
    if (outcome == PageLogBudget::Outcome::FloodBegins) {
        call.app.spawn([&app = call.app, budget, webview = call.caller.webview](std::stop_token) {
            for (;;) {
                auto wait = budget->settle(webview);
                if (wait == 0) return;
                if (!app.sleep_for(std::chrono::milliseconds(wait))) return budget->flush(webview);
            }
        });
    }
    return outcome == PageLogBudget::Outcome::Written;
}

struct LogArgs {
    std::string msg;
    static constexpr auto keys() { return std::array{arg<&LogArgs::msg>("msg")}; }
};

}  // namespace

void log_from_webview(std::string_view webview, std::string_view message) { web_log(webview, message); }

std::vector<Command> log_commands() {
    // One budget for both commands: they write under the same label.
    auto budget = std::make_shared<PageLogBudget>(log_from_webview, wall_ms);
    auto js_log = [budget](const Call& call, const LogArgs& args) -> Result<json> {
        if (log_within_budget(budget, call, args.msg)) {
            std::string line = "[ui] " + args.msg + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);  // a failed write is ignored
        }
        return json(nullptr);
    };
    auto web_debug = [budget](const Call& call, const LogArgs& args) -> Result<json> {
        log_within_budget(budget, call, args.msg);
        return json(nullptr);
    };
    return {
        command<LogArgs>("js_log", {Capability::ShellPage}, js_log),
        command<LogArgs>("web_debug", {Capability::ServicePages}, web_debug),
    };
}

}  // namespace quilmera
