#include "main/log_commands.hpp"

#include <cstdio>
#include <string>

#include "common/web_log.hpp"
#include "main/dispatcher.hpp"

namespace quilmera {

void log_from_webview(const Caller& caller, std::string_view message) {
    web_log(caller.webview, message);
}

void register_log_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("js_log", [](const Call& call) -> Result<json> {
        const auto& msg = call.args.text("msg");
        std::string line = "[ui] " + msg + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);  // a failed write is ignored
        log_from_webview(call.caller, msg);
        return json(nullptr);
    });
    dispatcher.register_handler("web_debug", [](const Call& call) -> Result<json> {
        log_from_webview(call.caller, call.args.text("msg"));
        return json(nullptr);
    });
}

}  // namespace quilmera
