#include "main/service_commands.hpp"

#include <glib.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "assistant/tool_locator.hpp"
#include "common/glib_ptr.hpp"
#include "main/app.hpp"
#include "main/service_files.hpp"

namespace quilmera {

namespace fs = std::filesystem;

namespace {

// The places the assistant tool is installed to; its bare name on PATH does
// not count as installed.
bool claude_installed() {
    const char* env_home = std::getenv("HOME");
    fs::path home = env_home ? env_home : "";
    const std::array<fs::path, 4> candidates = {
        home / ".local/bin/claude",
        "/opt/homebrew/bin/claude",
        "/usr/local/bin/claude",
        home / ".claude/local/claude",
    };
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (fs::exists(candidate, error)) return true;
    }
    return false;
}

std::string lossy_utf8(const std::string& bytes) {
    GCharPtr valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
    return valid.get();
}

// Each service keeps its field order, as in services.json.
Result<Answer> get_services(const Call& call) {
    ordered_json list = ordered_json::array();
    std::lock_guard lock(call.app.state().services_mutex);
    for (const auto& service : call.app.state().services) list.push_back(service_json(service));
    return list;
}

Result<json> get_settings(const Call& call) {
    json report = json::object();
    {
        std::lock_guard lock(call.app.state().settings_mutex);
        const auto& settings = call.app.state().settings;
        report["prenom"] = settings.prenom;
        report["partage"] = settings.partage;
        report["configure"] = settings.configure;
    }
    report["projets"] = lossy_utf8(projects_dir(call.app).string());
    report["claude"] = claude_installed();
    report["whisper"] = transcription_available(tool_folders());
    return report;
}

}  // namespace

void register_service_commands(App& app) {
    auto& dispatcher = app.dispatcher();
    dispatcher.register_record_reader(ArgType::Service, [](const json& value) -> Result<std::any> {
        return std::any(TRY(read_service(value)));
    });
    dispatcher.register_handler("get_services", get_services);
    dispatcher.register_handler("get_settings", get_settings);
}

}  // namespace quilmera
