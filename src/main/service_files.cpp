#include "main/service_files.hpp"

#include <glib.h>

#include <cstdlib>
#include <functional>
#include <mutex>

#include <fmt/format.h>

#include "common/atomic_file.hpp"
#include "common/glib_ptr.hpp"
#include "common/home.hpp"
#include "common/web_log.hpp"
#include "main/app.hpp"

namespace quilmera {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> data_file(App& app, const char* name) {
    auto dir = app.platform().data_dir();
    if (!dir) return std::nullopt;
    return *dir / name;
}

// None when the file is missing or cannot be read.
std::optional<std::string> read_whole_file(const fs::path& path) {
    char* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return std::nullopt;
    GCharPtr owner(contents);
    return std::string(contents, length);
}

// Replaces the file through a temporary file and a rename, so a failed write
// leaves the previous file whole.
Result<void> write_whole_file(const fs::path& path, const std::string& text) {
    std::error_code ignored;  // a folder that could not be made fails the write
    fs::create_directories(path.parent_path(), ignored);
    return write_file_atomically(path, text);
}

}  // namespace

std::optional<fs::path> services_file_path(App& app) { return data_file(app, "services.json"); }
std::optional<fs::path> settings_file_path(App& app) { return data_file(app, "settings.json"); }

ServicesFile load_services_file(const std::optional<fs::path>& path) {
    if (!path) return {};
    std::error_code error;
    if (!fs::exists(fs::symlink_status(*path, error))) return {};
    auto text = read_whole_file(*path);
    if (!text) return {{}, true};
    auto services = parse_services_text(*text);
    if (!services) return {{}, true};
    return {std::move(services).value(), false};
}

Settings load_settings_file(const std::optional<fs::path>& path) {
    if (!path) return {};
    auto text = read_whole_file(*path);
    if (!text) return {};
    auto settings = parse_settings_text(*text);
    return settings ? std::move(settings).value() : Settings{};
}

namespace {

using ListChange = std::function<void(std::vector<Service>&)>;

// Writes services.json from a copy of the live list with `change` made to
// it, then makes the change to the live list once the file holds it: a write
// the disk refuses changes neither. The file lock is held from the copy to
// the change, so that a change saved meanwhile on another thread writes
// after this one and from a list that has it.
Result<void> save_changed_services(App& app, const ListChange& change) {
    auto& state = app.state();
    auto path = services_file_path(app);
    std::lock_guard file_lock(state.services_file_mutex);
    if (path) {
        std::vector<Service> copy;
        {
            std::lock_guard lock(state.services_mutex);
            copy = state.services;
        }
        change(copy);
        TRY_VOID(write_whole_file(*path, services_file_text(copy)));
    }
    std::lock_guard lock(state.services_mutex);
    change(state.services);
    return {};
}

}  // namespace

Result<void> save_services(App& app) {
    return save_changed_services(app, [](std::vector<Service>&) {});
}

Result<void> append_saved_service(App& app, Service service) {
    return save_changed_services(app, [&](std::vector<Service>& list) { list.push_back(service); });
}

Result<void> remove_saved_service(App& app, std::string_view id) {
    return save_changed_services(app, [&](std::vector<Service>& list) {
        std::erase_if(list, [&](const Service& service) { return service.id == id; });
    });
}

Result<void> save_settings(App& app, const Settings& settings) {
    auto path = settings_file_path(app);
    if (!path) return {};
    return write_whole_file(*path, settings_file_text(settings));
}

void log_unsaved_services(std::string_view error) {
    web_log("app", fmt::format("liste des services non enregistrée : {}", error));
}

void save_services_or_log(App& app) {
    if (auto saved = save_services(app); !saved) log_unsaved_services(saved.error());
}

std::optional<Service> find_service(App& app, std::string_view id) {
    std::lock_guard lock(app.state().services_mutex);
    for (const auto& service : app.state().services)
        if (service.id == id) return service;
    return std::nullopt;
}

Service make_web_service(std::string id, std::string name, std::string url, std::string icon) {
    Service service;
    service.id = std::move(id);
    service.name = std::move(name);
    service.kind = ServiceKind::Web;
    service.url = std::move(url);
    service.icon = std::move(icon);
    return service;
}

fs::path projects_dir(App& app) {
    {
        std::lock_guard lock(app.state().settings_mutex);
        if (!app.state().settings.projets.empty()) return app.state().settings.projets;
    }
    return home_env().value_or(fs::path());
}

}  // namespace quilmera
