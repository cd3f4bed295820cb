#include "main/log_commands.hpp"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "common/web_log.hpp"
#include "main/app.hpp"
#include "main/dispatcher.hpp"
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

}  // namespace

void log_from_webview(std::string_view webview, std::string_view message) { web_log(webview, message); }

void register_log_commands(Dispatcher& dispatcher) {
    // One budget for both commands: they write under the same label.
    auto budget = std::make_shared<PageLogBudget>(log_from_webview, wall_ms);
    dispatcher.register_handler("js_log", [budget](const Call& call) -> Result<json> {
        const auto& msg = call.args.text("msg");
        if (log_within_budget(budget, call, msg)) {
            std::string line = "[ui] " + msg + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);  // a failed write is ignored
        }
        return json(nullptr);
    });
    dispatcher.register_handler("web_debug", [budget](const Call& call) -> Result<json> {
        log_within_budget(budget, call, call.args.text("msg"));
        return json(nullptr);
    });
}

}  // namespace quilmera
