/*
 * Translates a macOS command line into a ToolPlan describing what to run here, without running
 * anything. plan_system_tool dispatches on the program name: "open" is parsed for its app, target
 * and passed-through arguments, "osascript" is accepted only for the Chrome window-raising script,
 * whose name suffix raise_script_suffix extracts, and "pgrep" is run as is with Chrome's name
 * swapped for a process pattern. Anything else, or any option it does not know, yields an
 * Unsupported plan carrying the message to report.
 */
#include "platform/gtk/system_tool_plan.hpp"

#include <cctype>

namespace quilmera {

namespace {

constexpr const char* kChrome = "Google Chrome";
// macOS's own settings pages: nothing on this desktop stands for them.
constexpr std::string_view kSettingsScheme = "x-apple.systempreferences:";

bool has_scheme(const std::string& text) {
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ':') return i > 1;  // "C:" style one-letter schemes are not URLs
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

ToolPlan unsupported(std::string error) {
    ToolPlan plan;
    plan.error = std::move(error);
    return plan;
}

ToolPlan plan_open(const std::vector<std::string>& argv) {
    // open [-n] [-a APP] [TARGET] [--args ARG...]; "-na" is "-n -a".
    std::string app;
    std::string target;
    std::vector<std::string> app_args;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (arg == "--args") {
            // Everything after "--args" goes to the application, even texts starting with '-'.
            app_args.assign(argv.begin() + static_cast<long>(i) + 1, argv.end());
            break;
        }
        if (arg == "-a" || arg == "-na" || arg == "-an") {
            if (i + 1 >= argv.size()) return unsupported("open : application manquante après -a");
            // The name after -a is taken as is, even when it starts with '-'.
            app = argv[++i];
        } else if (arg == "-n") {
            continue;  // a new instance: the desktop starts one anyway
        } else if (!arg.empty() && arg[0] == '-') {
            return unsupported("open : option inconnue " + arg);
        } else if (target.empty()) {
            target = arg;
        } else {
            return unsupported("open : un seul document à la fois");
        }
    }
    ToolPlan plan;
    if (app == kChrome) {
        plan.kind = ToolPlan::Kind::StartChrome;
        plan.args = std::move(app_args);
        if (!target.empty()) plan.args.push_back(target);
        return plan;
    }
    // Another app ignores any target or "--args" values; only its name is kept.
    if (!app.empty()) {
        plan.kind = ToolPlan::Kind::OpenApp;
        plan.target = app;
        return plan;
    }
    if (target.empty()) return unsupported("open : rien à ouvrir");
    if (target.starts_with(kSettingsScheme))
        return unsupported("open : les réglages système de macOS n’existent pas ici (" + target + ")");
    plan.kind = has_scheme(target) ? ToolPlan::Kind::OpenUri : ToolPlan::Kind::OpenPath;
    plan.target = target;
    return plan;
}

}  // namespace

ToolPlan plan_system_tool(const std::vector<std::string>& argv) {
    if (argv.empty()) return unsupported("aucun programme");
    const std::string& program = argv[0];
    if (program == "open") return plan_open(argv);
    if (program == "osascript") {
        // Only the window-raising script has a stand-in.
        std::optional<std::string> suffix;
        // Only the form osascript -e SCRIPT, exactly three words, is accepted.
        if (argv.size() == 3 && argv[1] == "-e") suffix = raise_script_suffix(argv[2]);
        if (!suffix) return unsupported("osascript n’existe pas sur ce système");
        ToolPlan plan;
        plan.kind = ToolPlan::Kind::RaiseChromeWindow;
        plan.target = std::move(*suffix);
        return plan;
    }
    if (program == "pgrep") {
        ToolPlan plan;
        plan.kind = ToolPlan::Kind::Run;
        plan.args = argv;
        for (auto& arg : plan.args)
            if (arg == kChrome) arg = kChromeProcessPattern;
        return plan;
    }
    return unsupported(program + " : programme inconnu");
}

std::optional<std::string> raise_script_suffix(std::string_view script) {
    constexpr std::string_view kProcess = "tell process \"Google Chrome\"";
    constexpr std::string_view kTest = "if name of w ends with \"";
    auto at = script.find(kTest);
    // Both texts must appear, in any order in the script; the suffix is read after the first
    // window-name test.
    if (script.find(kProcess) == std::string_view::npos || at == std::string_view::npos) return std::nullopt;
    // A string literal: a backslash takes the next character as it is.
    std::string suffix;
    for (std::size_t i = at + kTest.size(); i < script.size(); ++i) {
        char c = script[i];
        if (c == '"') return suffix;
        // `ends with "Tab \"A\""` yields `Tab "A"`; a backslash as the last character leaves the
        // literal unclosed.
        if (c == '\\' && ++i == script.size()) break;
        suffix += script[i];
    }
    return std::nullopt;  // never closed
}

}  // namespace quilmera
