#include "main/setup_commands.hpp"

#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "common/home.hpp"
#include "common/white_space.hpp"
#include "main/app.hpp"
#include "main/app_menu.hpp"
#include "main/events.hpp"
#include "main/service_files.hpp"
#include "main/service_webviews.hpp"
#include "main/web_addresses.hpp"
#include "main/web_url.hpp"

namespace quilmera {

namespace {

struct DefaultService {
    std::string_view id;
    std::string_view name;
    std::string_view url;
};

constexpr std::array<DefaultService, 4> kDefaultServices = {{
    {"meet", "Google Meet", kMeetUrl},
    {"gmail", "Gmail", kGmailUrl},
    {"agenda", "Google Agenda", kCalendarUrl},
    {"whatsapp", "WhatsApp", kWhatsAppUrl},
}};

const DefaultService* find_default(std::string_view id) {
    for (const auto& service : kDefaultServices)
        if (service.id == id) return &service;
    return nullptr;
}

std::set<std::string> service_ids(App& app) {
    std::set<std::string> ids;
    std::lock_guard lock(app.state().services_mutex);
    for (const auto& service : app.state().services) ids.insert(service.id);
    return ids;
}

void append_service(App& app, Service service) {
    std::lock_guard lock(app.state().services_mutex);
    app.state().services.push_back(std::move(service));
}

// "s" followed by the time in milliseconds, the next free one when a
// service already has that id (two added within the same millisecond).
std::string new_service_id(App& app) {
    using namespace std::chrono;
    long long ms = std::max<long long>(0, duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    auto taken = service_ids(app);
    while (taken.contains("s" + std::to_string(ms))) ++ms;
    return "s" + std::to_string(ms);
}

// The list changed: the menu and the places of the web views follow.
void show_services(App& app) {
    build_app_menu(app);
    layout_service_webviews(app);
}

// A typed address as the web views will read it: "https://" in front when
// it names no scheme, then http or https only.
Result<std::string> web_service_address(std::string_view typed) {
    std::string address(trim_white_space(typed));
    if (address.find("://") == std::string::npos) address = "https://" + address;
    auto url = parse_url(address);
    if (!url) return Err{"Adresse invalide."};
    if (!is_web_address(*url)) return Err{"L’adresse doit commencer par https://"};
    return url->href();
}

struct AddServiceArgs {
    Service svc;
    static constexpr auto keys() { return std::array{arg<&AddServiceArgs::svc>("svc")}; }
};

Result<Answer> add_service(const Call& call, const AddServiceArgs& args) {
    Service service = args.svc;
    service.name = std::string(trim_white_space(service.name));
    if (service.name.empty()) return Err{"Donne un nom au service."};
    switch (service.kind.known()) {
        case ServiceKind::Chrome:
            if (service.profile.empty()) return Err{"Choisis un profil Chrome."};
            break;
        case ServiceKind::App:
            if (service.app.empty()) return Err{"Choisis une application."};
            break;
        case ServiceKind::Web: service.url = TRY(web_service_address(service.url)); break;
        case ServiceKind::Unknown: return Err{"Type inconnu."};
    }
    service.id = new_service_id(call.app);
    const bool web = service.kind == ServiceKind::Web;
    if (web) TRY_VOID(create_service_webview(call.app, service));
    // Listed only once the file holds it: kept for this run only, it would
    // be gone at the next start without a word, and adding it again would
    // make it twice. A removal saved meanwhile never writes it either.
    if (auto saved = append_saved_service(call.app, service); !saved) {
        if (web) (void)call.app.platform().close_webview(service.id);
        return Err{"Service non enregistré : " + saved.error()};
    }
    show_services(call.app);
    return service_json(service);
}

struct SaveSetupArgs {
    std::string prenom;
    std::string projets;
    std::string partage;
    std::vector<std::string> services;
    std::optional<Service> chrome;
    static constexpr auto keys() {
        using A = SaveSetupArgs;
        return std::array{arg<&A::prenom>("prenom"), arg<&A::projets>("projets"), arg<&A::partage>("partage"),
                          arg<&A::services>("services"), arg<&A::chrome>("chrome")};
    }
};

Result<Answer> save_setup(const Call& call, const SaveSetupArgs& args, const SetupHooks& hooks) {
    App& app = call.app;
    std::string prenom(trim_white_space(args.prenom));
    if (prenom.empty()) return Err{"Indique ton prénom."};
    std::string partage(trim_white_space(args.partage));
    if (!partage.empty() && !partage.starts_with("smb://") && !partage.starts_with("afp://"))
        return Err{"Le partage réseau doit commencer par smb://"};
    std::string projets(trim_white_space(args.projets));
    const auto home = home_env();

    Settings settings;
    {
        std::lock_guard lock(app.state().settings_mutex);
        settings = app.state().settings;
    }
    settings.prenom = prenom;
    // The form sends back the folder `get_settings` gave it: the home
    // folder, when none is set, stays unset (it follows HOME).
    if (!(settings.projets.empty() && home && projets == home->string())) settings.projets = projets;
    settings.partage = partage;
    settings.configure = true;
    // Saved first: settings the file does not hold would be gone at the next
    // start, and the form stays open for the user to try again.
    if (auto saved = save_settings(app, settings); !saved) return Err{"Réglages non enregistrés : " + saved.error()};
    {
        std::lock_guard lock(app.state().settings_mutex);
        app.state().settings = settings;
    }
    if (hooks.set_user_first_name) hooks.set_user_first_name(prenom);

    // The ids present before this call: an id asked for twice is created
    // twice, and the second web view is refused.
    const std::set<std::string> present = service_ids(app);
    for (const auto& id : args.services) {
        const DefaultService* wanted = find_default(id);
        if (!wanted || present.contains(id)) continue;
        Service service = make_web_service(id, std::string(wanted->name), std::string(wanted->url), id);
        TRY_VOID(create_service_webview(app, service));
        append_service(app, std::move(service));
    }

    const auto& chrome = args.chrome;
    if (chrome && !chrome->profile.empty() && !present.contains("chrome")) {
        Service entry = *chrome;
        entry.id = entry.icon = "chrome";
        entry.kind = ServiceKind::Chrome;
        if (trim_white_space(entry.name).empty()) entry.name = "Chrome – " + entry.profile_name;
        append_service(app, std::move(entry));
    }

    auto saved = save_services(app);
    show_services(app);
    (void)emit_to_shell(app, "services-changed");
    // The services stay for this run; saving the form again, once the disk
    // takes it, writes them (those present are not made twice).
    if (!saved) return Err{"Services non enregistrés : " + saved.error()};
    return Answer(nullptr);
}

}  // namespace

std::vector<Command> setup_commands(SetupHooks hooks) {
    return {
        command<AddServiceArgs>("add_service", {Capability::ShellPage}, add_service),
        command<SaveSetupArgs>("save_setup", {Capability::ShellPage},
                               [hooks = std::move(hooks)](const Call& call, const SaveSetupArgs& args) {
                                   return save_setup(call, args, hooks);
                               }),
    };
}

}  // namespace quilmera
