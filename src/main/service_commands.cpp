/*
 * Declares the two shell-page reading commands: one lists the live services as ordered records,
 * the other joins the stored settings with the projects folder and two tool probes.
 */
#include "main/service_commands.hpp"

#include "common/utf8.hpp"
#include "main/app.hpp"
#include "main/service_files.hpp"

namespace quilmera {

namespace {

// Each service keeps its field order, as in services.json.
Result<Answer> get_services(const Call& call) {
    ordered_json list = ordered_json::array();
    // The lock stays held until the list is built, so the answer is one consistent snapshot.
    std::lock_guard lock(call.app.state().services_mutex);
    for (const auto& service : call.app.state().services) list.push_back(service_json(service));
    return list;
}

Result<json> get_settings(const Call& call, const ToolProbes& probes) {
    json report = json::object();
    {
        std::lock_guard lock(call.app.state().settings_mutex);
        const auto& settings = call.app.state().settings;
        report["prenom"] = settings.prenom;
        report["partage"] = settings.partage;
        report["configure"] = settings.configure;
    }
    // Called after the settings lock is released: projects_dir takes the same non-recursive mutex
    // itself.
    report["projets"] = decode_utf8_lossy(projects_dir(call.app).string());
    // An unset probe counts as not installed rather than being called.
    report["claude"] = probes.claude_installed && probes.claude_installed();
    report["whisper"] = probes.transcription_available && probes.transcription_available();
    return report;
}

}  // namespace

std::vector<Command> service_commands(ToolProbes probes) {
    return {
        command<NoArgs>("get_services", {Capability::ShellPage}, get_services),
        command<NoArgs>("get_settings", {Capability::ShellPage},
                        [probes = std::move(probes)](const Call& call) { return get_settings(call, probes); }),
    };
}

}  // namespace quilmera
