#pragma once
// Which page may call which command. The table is resolved once, at
// start-up, from the three capabilities of the application (the shell page,
// the summary window, the pages of window "main") and the commands each
// grants, and never changes; every page call is checked against it before
// the dispatcher runs.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/page_call.hpp"

namespace quilmera {

// The application's grants: "shell-page" (web view "shell"),
// "resume-window" (window "resume"), "service-pages" (window "main", its own
// pages and https pages).
enum class Capability { ShellPage, ResumeWindow, ServicePages };

// A command and the capabilities that let a page call it, as the command's
// subsystem declares them.
struct CommandGrant {
    std::string command;
    std::vector<Capability> capabilities;
};

struct AccessEntry {
    std::string capability;             // the grant this entry comes from
    std::vector<std::string> windows;   // labels, compared exactly
    std::vector<std::string> webviews;  // labels, compared exactly
    bool local = true;                  // the app's own pages; else remote
    std::string remote_pattern;         // remote: "https://*"
};

class AccessTable {
public:
    // Resolves the application's capabilities with the commands they grant
    // (and the shell page's file dialog, which the platform answers).
    static AccessTable resolve(const std::vector<CommandGrant>& grants);

    // None when the call is admitted, else the text the page receives.
    std::optional<std::string> check(std::string_view command, const Caller& caller) const;

    // The entries of a command (empty for a command the table does not hold).
    std::vector<AccessEntry> entries(std::string_view command) const;
    std::vector<std::string> commands() const;

private:
    std::map<std::string, std::vector<AccessEntry>, std::less<>> table_;
};

// The admission check the application installs: the table, held by value.
std::function<std::optional<std::string>(const PageCall&)> admission_check(AccessTable table);

}  // namespace quilmera
