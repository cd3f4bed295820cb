/*
 * Sends named events with JSON payloads to the shell web view; each sender checks the name through
 * valid_event_name before handing the payload to the platform.
 */
#include "main/events.hpp"

#include <fmt/format.h>

#include "main/app.hpp"

namespace quilmera {

bool valid_event_name(std::string_view event) {
    if (event.empty()) return false;
    for (unsigned char c : event) {
        // Only ASCII letters, digits and four punctuation marks pass; `wa progress` fails on its
        // space, and any byte of a multi-byte character fails.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

namespace {

Result<void> deliver(App& app, std::string_view event, const std::string& payload) {
    if (!valid_event_name(event))
        return Err{fmt::format("invalid event name `{}`", event)};
    return app.platform().emit(kShellWebView, event, payload);
}

}  // namespace

Result<void> emit_to_shell(App& app, std::string_view event) {
    return deliver(app, event, "null");
}

Result<void> emit_text_to_shell(App& app, std::string_view event, std::string_view text) {
    return deliver(app, event, dump_json(json(std::string(text))));
}

Result<void> emit_json_to_shell(App& app, std::string_view event, const json& value) {
    return deliver(app, event, dump_json(value));
}

Result<void> emit_badge(App& app, std::string_view id, std::int64_t count) {
    // Id "mail" and count 3 give `["mail",3]`; the id goes through dump_json, so quotes in it are
    // escaped.
    return deliver(app, "badge", fmt::format("[{},{}]", dump_json(json(std::string(id))), count));
}

}  // namespace quilmera
