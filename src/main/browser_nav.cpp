/*
 * Handles the browser bar's browser_nav command for web-service views and turns typed text into an
 * address. The command looks up the service and ignores any id that is not an existing web view.
 * Otherwise it applies back, forward, reload, home or go and then moves the keyboard focus to that
 * view. typed_address decides whether text is an address or a search.
 */
#include "main/browser_nav.hpp"

#include <glib.h>

#include <array>
#include <optional>

#include "common/blanks.hpp"
#include "main/app.hpp"
#include "main/service_files.hpp"
#include "main/web_addresses.hpp"
#include "main/web_url.hpp"

namespace quilmera {

namespace {

// application/x-www-form-urlencoded: a space becomes "+", every byte
// outside the unreserved set is percent-encoded.
std::string form_encoded(std::string_view text) {
    // Each byte is split into two hex digits: "/" (0x2F) becomes %2F, and the UTF-8 bytes 0xC3
    // 0xA9 become %C3%A9.
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // g_ascii_isalnum tests ASCII only, so every byte above 127 is encoded whatever the
        // locale.
        if (g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
        else if (c == ' ') out += '+';
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

struct BrowserNavArgs {
    std::string id;
    std::string action;
    std::optional<std::string> url;
    static constexpr auto keys() {
        using A = BrowserNavArgs;
        return std::array{arg<&A::id>("id"), arg<&A::action>("action"), arg<&A::url>("url")};
    }
};

Result<json> browser_nav(const Call& call, const BrowserNavArgs& args) {
    Platform& platform = call.app.platform();
    const std::string& id = args.id;
    const std::string& action = args.action;
    // Only a web service's view: the browser bar never drives the shell page
    // or the summary window.
    auto service = find_service(call.app, id);
    // An unknown id, a non-web service or a web service without a view answers null with no error
    // and no focus change.
    if (!service || service->kind != ServiceKind::Web || !platform.webview_exists(id)) return json(nullptr);
    if (action == "back") {
        TRY_VOID(platform.webview_history(id, HistoryStep::Back));
    } else if (action == "forward") {
        TRY_VOID(platform.webview_history(id, HistoryStep::Forward));
    } else if (action == "reload") {
        TRY_VOID(platform.reload_webview(id));
    } else if (action == "home") {
        // The service's stored address is checked before navigating, and a bad one is refused as
        // "adresse invalide".
        if (!parse_url(service->url)) return Err{"adresse invalide"};
        TRY_VOID(platform.navigate_webview(id, service->url));
    } else if (action == "go") {
        // A missing url counts as empty text, which typed_address turns into a search with an
        // empty query.
        std::string address = typed_address(args.url.value_or(""));
        if (!parse_url(address)) return Err{"adresse invalide"};
        TRY_VOID(platform.navigate_webview(id, address));
    }
    (void)platform.focus_webview(id);
    return json(nullptr);
}

}  // namespace

std::string typed_address(std::string_view typed) {
    std::string text(trim_blanks(typed));
    if (text.find("://") != std::string::npos) return text;
    if (text.find('.') == std::string::npos || text.find(' ') != std::string::npos)
        return std::string(kSearchUrl) + "?q=" + form_encoded(text);
    return "https://" + text;
}

std::vector<Command> browser_nav_commands() {
    return {command<BrowserNavArgs>("browser_nav", {Capability::ShellPage}, browser_nav)};
}

}  // namespace quilmera
