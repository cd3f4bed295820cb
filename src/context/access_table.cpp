#include "context/access_table.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace quilmera {

namespace {

struct Capability {
    const char* name;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    bool remote_too;  // also remote pages matching the https pattern
    std::vector<std::string_view> commands;
};

constexpr std::string_view kRemotePattern = "https://*";

// The application's three capabilities.
const std::vector<Capability>& capabilities() {
    static const std::vector<Capability> all = {
        // The shell page: its own 22 commands, 4 shared with the summary
        // window, and the file dialog.
        {"shell-page",
         {},
         {"shell"},
         false,
         {"add_service", "browser_nav", "get_services", "get_settings", "js_log", "list_chrome_profiles",
          "list_folders", "mount_nas", "pty_kill", "pty_resize", "pty_spawn", "pty_write", "save_setup",
          "service_menu", "show_service", "wa_analyze", "wa_ask", "wa_ask_reset", "wa_dashboard", "wa_draft",
          "wa_item_done", "wa_item_due", "wa_open_chat", "wa_open_texts", "wa_resume_open", "wa_send",
          kDialogOpenCommand}},
        {"resume-window",
         {"resume"},
         {},
         false,
         {"wa_dashboard", "wa_item_done", "wa_open_chat", "wa_popup_ok", "wa_resume_open"}},
        // Every page of window "main": the shell page and the https service
        // pages. Ten of these commands further refuse any web view but
        // "whatsapp".
        {"service-pages",
         {"main"},
         {},
         true,
         {"wa_audio", "wa_audio_failed", "wa_audio_needed", "wa_full_done", "wa_ingest", "wa_last_ts",
          "wa_progress", "wa_send_result", "wa_sync_plan", "wa_synced", "web_debug", "web_notify"}},
    };
    return all;
}

// "scheme://*" accepts every address of that scheme; other patterns match
// exactly.
bool url_matches(std::string_view pattern, std::string_view url) {
    if (pattern.ends_with('*')) return url.starts_with(pattern.substr(0, pattern.size() - 1));
    return url == pattern;
}

bool contains(const std::vector<std::string>& labels, std::string_view label) {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

bool fits(const AccessEntry& entry, const Caller& caller) {
    bool context_fits = entry.local ? caller.local : !caller.local && url_matches(entry.remote_pattern, caller.url);
    return context_fits && (contains(entry.webviews, caller.webview) || contains(entry.windows, caller.window));
}

}  // namespace

AccessTable AccessTable::resolve() {
    AccessTable table;
    for (const Capability& capability : capabilities()) {
        AccessEntry local{capability.name, capability.windows, capability.webviews, true, ""};
        for (auto command : capability.commands) {
            auto& entries = table.table_[std::string(command)];
            entries.push_back(local);
            if (capability.remote_too) {
                AccessEntry remote = local;
                remote.local = false;
                remote.remote_pattern = std::string(kRemotePattern);
                entries.push_back(std::move(remote));
            }
        }
    }
    return table;
}

std::optional<std::string> AccessTable::check(std::string_view command, const Caller& caller) const {
    auto it = table_.find(command);
    if (it != table_.end()) {
        for (const auto& entry : it->second)
            if (fits(entry, caller)) return std::nullopt;
    }
    return fmt::format("Command {} not allowed by ACL", command);
}

std::vector<AccessEntry> AccessTable::entries(std::string_view command) const {
    auto it = table_.find(command);
    return it == table_.end() ? std::vector<AccessEntry>{} : it->second;
}

std::vector<std::string> AccessTable::commands() const {
    std::vector<std::string> out;
    for (const auto& [name, entries] : table_) out.push_back(name);
    return out;
}

std::function<std::optional<std::string>(const PageCall&)> admission_check(AccessTable table) {
    return [table = std::move(table)](const PageCall& call) { return table.check(call.command, call.caller); };
}

}  // namespace quilmera

