/*
 * Resolves the access table from a fixed list of scopes and checks page calls against it. Each
 * scope's command list is its platform commands followed by every grant naming its capability.
 * Each of those commands gets one local entry per scope, and a scope with remote_too adds a second
 * entry for remote pages matching kRemotePattern. check admits a call when any entry under its
 * command fits the caller. admission_check installs a copy of the table.
 */
#include "context/access_table.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace quilmera {

namespace {

// One capability's reach: the labels it applies to, whether remote pages count too, and the
// commands it grants without a CommandGrant.
struct Scope {
    Capability capability;
    const char* name;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    bool remote_too;  // also remote pages matching the https pattern
    std::vector<std::string_view> platform_commands;
};

constexpr std::string_view kRemotePattern = "https://*";

// What each of the application's capabilities applies to.
const std::vector<Scope>& scopes() {
    // Built on the first call and reused by every later resolve.
    static const std::vector<Scope> all = {
        {Capability::ShellPage, "shell-page", {}, {"shell"}, false, {kDialogOpenCommand}},
        {Capability::ResumeWindow, "resume-window", {"resume"}, {}, false, {}},
        // Every page of window "main": the shell page and the https service
        // pages.
        {Capability::ServicePages, "service-pages", {"main"}, {}, true, {}},
    };
    return all;
}

bool granted_by(const CommandGrant& grant, Capability capability) {
    return std::find(grant.capabilities.begin(), grant.capabilities.end(), capability) != grant.capabilities.end();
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
    // A local entry needs a local caller. A remote entry needs a non-local caller whose address
    // matches its pattern.
    bool context_fits = entry.local ? caller.local : !caller.local && url_matches(entry.remote_pattern, caller.url);
    // Either label is enough. The shell-page entry lists only web view "shell", so that web view
    // passes in whatever window holds it.
    return context_fits && (contains(entry.webviews, caller.webview) || contains(entry.windows, caller.window));
}

}  // namespace

AccessTable AccessTable::resolve(const std::vector<CommandGrant>& grants) {
    AccessTable table;
    for (const Scope& scope : scopes()) {
        // Platform commands come first, then granted commands in the order of `grants`. A grant
        // naming several capabilities is added under each of them.
        std::vector<std::string> commands(scope.platform_commands.begin(), scope.platform_commands.end());
        for (const auto& grant : grants)
            if (granted_by(grant, scope.capability)) commands.push_back(grant.command);

        AccessEntry local{scope.name, scope.windows, scope.webviews, true, ""};
        for (const auto& command : commands) {
            // operator[] creates the command's list on first use. A command in several scopes
            // collects the entries of all of them.
            auto& entries = table.table_[command];
            entries.push_back(local);
            if (scope.remote_too) {
                AccessEntry remote = local;
                remote.local = false;
                remote.remote_pattern = std::string(kRemotePattern);
                entries.push_back(std::move(remote));
            }
        }
    }
    return table;
}

// The std::less<> comparator lets a string_view be looked up without building a std::string.
std::optional<std::string> AccessTable::check(std::string_view command, const Caller& caller) const {
    auto it = table_.find(command);
    if (it != table_.end()) {
        for (const auto& entry : it->second)
            if (fits(entry, caller)) return std::nullopt;
    }
    // An unknown command and a known command with no fitting entry get the same text.
    return fmt::format("Command {} not allowed by ACL", command);
}

std::vector<AccessEntry> AccessTable::entries(std::string_view command) const {
    auto it = table_.find(command);
    return it == table_.end() ? std::vector<AccessEntry>{} : it->second;
}

std::vector<std::string> AccessTable::commands() const {
    std::vector<std::string> out;
    // The map keeps its keys sorted, so the names come out in ascending order.
    for (const auto& [name, entries] : table_) out.push_back(name);
    return out;
}

std::function<std::optional<std::string>(const PageCall&)> admission_check(AccessTable table) {
    return [table = std::move(table)](const PageCall& call) { return table.check(call.command, call.caller); };
}

}  // namespace quilmera

