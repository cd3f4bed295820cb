// Running the macOS tools the core names with what this desktop has.

#include <gio/gdesktopappinfo.h>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "platform/gtk/gtk_impl.hpp"
#include "platform/gtk/system_tool_plan.hpp"

namespace quilmera {

namespace {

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
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_commandline_arg(path.c_str()));
    if (!g_file_query_exists(file.get(), nullptr)) return failed(fmt::format("{} n’existe pas", path));
    GCharPtr uri(g_file_get_uri(file.get()));
    return open_uri(uri.get());
}

// An application named as on macOS ("Visual Studio Code", a path ending in
// ".app"): the installed desktop application whose name, id or program
// matches, case aside.
Result<ToolOutput> open_app(const std::string& app) {
    std::string name = std::filesystem::path(app).filename().string();
    if (name.ends_with(".app")) name.resize(name.size() - 4);
    std::string wanted = lower(name);
    GList* all = g_app_info_get_all();
    GAppInfo* found = nullptr;
    for (GList* it = all; it && !found; it = it->next) {
        auto* info = G_APP_INFO(it->data);
        const char* id = g_app_info_get_id(info);
        const char* exe = g_app_info_get_executable(info);
        std::string id_name = id ? std::string(id) : "";
        if (id_name.ends_with(".desktop")) id_name.resize(id_name.size() - 8);
        if (lower(g_app_info_get_name(info)) == wanted || lower(g_app_info_get_display_name(info)) == wanted ||
            lower(id_name) == wanted || (exe && lower(std::filesystem::path(exe).filename().string()) == wanted))
            found = G_APP_INFO(g_object_ref(info));
    }
    g_list_free_full(all, g_object_unref);
    if (!found) return failed(fmt::format("application introuvable : {}", app));
    auto owned = GObjectPtr<GAppInfo>::adopt(found);
    GError* error = nullptr;
    if (g_app_info_launch(found, nullptr, nullptr, &error)) return ToolOutput{};
    GErrorPtr owned_error(error);
    return failed(gerror_text(error));
}

Result<ToolOutput> start_chrome(const std::vector<std::string>& args) {
    for (const char* candidate : {"google-chrome-stable", "google-chrome", "chromium", "chromium-browser"}) {
        GCharPtr program(g_find_program_in_path(candidate));
        if (!program) continue;
        std::vector<const char*> argv{program.get()};
        for (const auto& arg : args) argv.push_back(arg.c_str());
        argv.push_back(nullptr);
        GError* error = nullptr;
        // Started and left to run, as "open" does.
        auto process = GObjectPtr<GSubprocess>::adopt(g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_NONE, &error));
        if (!process) {
            GErrorPtr owned(error);
            return failed(gerror_text(error));
        }
        return ToolOutput{};
    }
    return failed("Google Chrome est introuvable");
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
    if (!g_subprocess_communicate_utf8(process.get(), nullptr, nullptr, &out, &err, &error)) {
        GErrorPtr owned(error);
        return failed(gerror_text(error));
    }
    GCharPtr out_owned(out), err_owned(err);
    int code = g_subprocess_get_if_exited(process.get()) ? g_subprocess_get_exit_status(process.get()) : 1;
    return ToolOutput{code, out ? out : "", err ? err : ""};
}

}  // namespace

Result<ToolOutput> run_system_tool(const std::vector<std::string>& argv) {
    ToolPlan plan = plan_system_tool(argv);
    switch (plan.kind) {
        case ToolPlan::Kind::OpenUri: return open_uri(plan.target);
        case ToolPlan::Kind::OpenPath: return open_path(plan.target);
        case ToolPlan::Kind::OpenApp: return open_app(plan.target);
        case ToolPlan::Kind::StartChrome: return start_chrome(plan.args);
        case ToolPlan::Kind::Run: return run_awaited(plan.args);
        case ToolPlan::Kind::Unsupported: return failed(plan.error);
    }
    return failed("outil inconnu");
}

}  // namespace quilmera
