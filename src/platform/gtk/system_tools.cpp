// Running the macOS tools the core names with what this desktop has.

#include <gio/gdesktopappinfo.h>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "common/web_log.hpp"
#include "platform/gtk/gtk_impl.hpp"
#include "platform/gtk/system_tool_plan.hpp"
#include "platform/gtk/window_raise.hpp"

namespace quilmera {

namespace {

// Builds the error branch of a Result<ToolOutput> from a message.
Err failed(std::string error) { return Err{std::move(error)}; }

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

Result<ToolOutput> open_uri(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return ToolOutput{};
    GErrorPtr owned(error);
    return failed(gerror_text(error));
}

Result<ToolOutput> open_path(const std::string& path) {
    // A relative path is resolved against the current folder by GIO here.
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_commandline_arg(path.c_str()));
    // A missing file is reported by name instead of by the launcher's error.
    if (!g_file_query_exists(file.get(), nullptr)) return failed(fmt::format("{} n’existe pas", path));
    GCharPtr uri(g_file_get_uri(file.get()));
    return open_uri(uri.get());
}

Result<ToolOutput> launch(GAppInfo* info) {
    GError* error = nullptr;
    if (g_app_info_launch(info, nullptr, nullptr, &error)) return ToolOutput{};
    GErrorPtr owned_error(error);
    return failed(gerror_text(error));
}

// Started and left to run, as "open" does.
Result<ToolOutput> start_detached(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    // The argv array handed to GSubprocess must end with a null pointer.
    for (const auto& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    auto process = GObjectPtr<GSubprocess>::adopt(g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_NONE, &error));
    if (!process) {
        GErrorPtr owned(error);
        return failed(gerror_text(error));
    }
    // The process object is dropped at return without waiting, so the program keeps running on its
    // own.
    return ToolOutput{};
}

// An application as the service names it: a desktop entry file, a program
// file, or a name as on macOS ("Visual Studio Code", a path ending in
// ".app"), which is the installed desktop application whose name, id or
// program matches, case aside.
Result<ToolOutput> open_app(const std::string& app) {
    // Files only by their full path: a bare name is never looked up in the
    // current folder.
    bool path = g_path_is_absolute(app.c_str());
    if (path && app.ends_with(".desktop") && g_file_test(app.c_str(), G_FILE_TEST_IS_REGULAR)) {
        auto info = GObjectPtr<GDesktopAppInfo>::adopt(g_desktop_app_info_new_from_filename(app.c_str()));
        if (!info) return failed(fmt::format("{} n’est pas une application valable", app));
        return launch(G_APP_INFO(info.get()));
    }
    // Only an absolute path to a regular executable file is started directly; anything else is
    // looked up by name.
    if (path && g_file_test(app.c_str(), G_FILE_TEST_IS_REGULAR) && g_file_test(app.c_str(), G_FILE_TEST_IS_EXECUTABLE))
        return start_detached({app});
    std::string name = std::filesystem::path(app).filename().string();
    // "/Applications/Visual Studio Code.app" is matched as "visual studio code".
    if (name.ends_with(".app")) name.resize(name.size() - 4);
    std::string wanted = lower(name);
    GList* all = g_app_info_get_all();
    GAppInfo* found = nullptr;
    // The first installed application in GIO's list that matches wins; the loop stops there.
    for (GList* it = all; it && !found; it = it->next) {
        auto* info = G_APP_INFO(it->data);
        const char* id = g_app_info_get_id(info);
        const char* exe = g_app_info_get_executable(info);
        std::string id_name = id ? std::string(id) : "";
        // An id such as "code.desktop" is compared as "code".
        if (id_name.ends_with(".desktop")) id_name.resize(id_name.size() - 8);
        if (lower(g_app_info_get_name(info)) == wanted || lower(g_app_info_get_display_name(info)) == wanted ||
            lower(id_name) == wanted || (exe && lower(std::filesystem::path(exe).filename().string()) == wanted))
            found = G_APP_INFO(g_object_ref(info));
    }
    g_list_free_full(all, g_object_unref);
    if (!found) return failed(fmt::format("application introuvable : {}", app));
    // The adopted reference is released when the function returns, after launch has used it.
    auto owned = GObjectPtr<GAppInfo>::adopt(found);
    return launch(found);
}

Result<ToolOutput> start_chrome(const std::vector<std::string>& args) {
    // The candidates are tried in this order; the first one found on PATH is started with its full
    // path as argv[0].
    for (const char* candidate : {"google-chrome-stable", "google-chrome", "chromium", "chromium-browser"}) {
        GCharPtr program(g_find_program_in_path(candidate));
        if (!program) continue;
        std::vector<std::string> argv{program.get()};
        argv.insert(argv.end(), args.begin(), args.end());
        return start_detached(argv);
    }
    return failed("Google Chrome est introuvable : ni google-chrome ni chromium n’est installé");
}

// The raising script's work, on an X11 session only: elsewhere it fails as
// a refused script does, and the caller falls back.
Result<ToolOutput> raise_chrome_window(const std::string& suffix, const std::optional<std::string>& x11_display) {
    if (!x11_display) return failed("pas de session X11 : aucune fenêtre à ramener");
    auto answer = raise_chrome_x11_window(*x11_display, suffix);
    if (!answer) return failed(answer.error());
    // A success is reported as exit code 0 with the script's answer on one output line.
    return ToolOutput{0, *answer + "\n", ""};
}

Result<ToolOutput> run_awaited(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    for (const auto& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    auto process = GObjectPtr<GSubprocess>::adopt(g_subprocess_newv(
        argv.data(), static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
        &error));
    if (!process) {
        GErrorPtr owned(error);
        return failed(gerror_text(error));
    }
    char* out = nullptr;
    char* err = nullptr;
    // Reads both pipes to their end and waits for the process to exit.
    if (!g_subprocess_communicate_utf8(process.get(), nullptr, nullptr, &out, &err, &error)) {
        GErrorPtr owned(error);
        return failed(gerror_text(error));
    }
    GCharPtr out_owned(out), err_owned(err);
    // A process that did not exit normally, for example one killed by a signal, reports exit code
    // 1.
    int code = g_subprocess_get_if_exited(process.get()) ? g_subprocess_get_exit_status(process.get()) : 1;
    // The output pointers may stay null, so null is read as empty text.
    return ToolOutput{code, out ? out : "", err ? err : ""};
}

Result<ToolOutput> run_planned_tool(const ToolPlan& plan, const std::function<std::optional<std::string>()>& x11_display) {
    switch (plan.kind) {
        case ToolPlan::Kind::OpenUri: return open_uri(plan.target);
        case ToolPlan::Kind::OpenPath: return open_path(plan.target);
        case ToolPlan::Kind::OpenApp: return open_app(plan.target);
        case ToolPlan::Kind::StartChrome: return start_chrome(plan.args);
        case ToolPlan::Kind::Run: return run_awaited(plan.args);
        // The display is only asked for when a window has to be raised.
        case ToolPlan::Kind::RaiseChromeWindow: return raise_chrome_window(plan.target, x11_display());
        case ToolPlan::Kind::Unsupported: return failed(plan.error);
    }
    // Only reached by a Kind value outside the listed ones.
    return failed("outil inconnu");
}

}  // namespace

Result<ToolOutput> run_system_tool(const std::vector<std::string>& argv,
                                   const std::function<std::optional<std::string>()>& x11_display) {
    auto result = run_planned_tool(plan_system_tool(argv), x11_display);
    // The core does not wait to hear how "open" went: what it asked for and
    // why it did not happen go to the log.
    if (!result && !argv.empty() && argv[0] == "open") {
        std::string asked;
        // ["open", "-a", "Foo"] is logged as "open -a Foo : " followed by the error.
        for (std::size_t i = 1; i < argv.size(); ++i) asked += (i > 1 ? " " : "") + argv[i];
        web_log("app", fmt::format("open {} : {}", asked, result.error()));
    }
    return result;
}

}  // namespace quilmera
