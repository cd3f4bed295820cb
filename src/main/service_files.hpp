#pragma once
// services.json and settings.json in the application data folder, and the
// operations on the live copies held in AppState.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "main/service.hpp"
#include "main/settings.hpp"

namespace quilmera {

class App;

std::optional<std::filesystem::path> services_file_path(App& app);
std::optional<std::filesystem::path> settings_file_path(App& app);

// What reading services.json found. A file that exists but could not be read
// or parsed must be left as it is: the user may still repair it.
struct ServicesFile {
    std::vector<Service> services;  // empty unless parsed
    bool exists_but_failed = false;
};
ServicesFile load_services_file(const std::optional<std::filesystem::path>& path);
// Default settings on any failure.
Settings load_settings_file(const std::optional<std::filesystem::path>& path);

// Writes services.json whole from the live list, creating the folder first;
// a failed write leaves the file as it was and answers the error (a full or
// read-only disk), which the caller reports or drops. Nothing to write when
// the platform gives no data folder.
Result<void> save_services(App& app);
// A service added or removed: services.json is written with the change and
// only then is the live list changed, so that a write the disk refuses
// leaves the list as the file and the next start have it. Without a data
// folder the list alone changes.
Result<void> append_saved_service(App& app, Service service);
Result<void> remove_saved_service(App& app, std::string_view id);
// `save_services` where no page waits for the answer: a failure is logged.
void save_services_or_log(App& app);
// The log line of a list that could not be saved.
void log_unsaved_services(std::string_view error);
// The same for settings.json, from the settings given: a caller applies them
// once they are saved.
Result<void> save_settings(App& app, const Settings& settings);

// A copy of the first service with that id.
std::optional<Service> find_service(App& app, std::string_view id);
Service make_web_service(std::string id, std::string name, std::string url, std::string icon);

// `projets` as stored when set, else HOME, else an empty path.
std::filesystem::path projects_dir(App& app);

}  // namespace quilmera
