#pragma once
// The application context: the constants the desktop shell needs to start
// the application (package information, configuration, access table, page
// API, front-end files, window icon). Built once before the event loop.

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "context/access_table.hpp"
#include "context/asset_table.hpp"

namespace quilmera {

struct PackageInfo {
    std::string product_name;
    std::string version;  // `app_version()`
    int version_major = 0;
    int version_minor = 0;
    int version_patch = 0;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct BundleSettings {
    std::vector<std::string> icons;  // in this order
    std::string minimum_macos_version;
    std::pair<int, int> dmg_window_size;
    std::pair<int, int> dmg_app_position;
    std::pair<int, int> dmg_applications_link_position;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;      // the data folder derives from it
    std::string frontend_dist;   // relative to the configuration's folder
    std::optional<std::string> dev_url;  // none: always the compiled-in files
    bool global_page_api = false;
    std::optional<std::string> content_security_policy;  // none: no policy at all
    bool isolated_bridge = false;      // no isolating frame between page and core
    bool app_permissions_defined = false;  // the app's own commands are checked too
    BundleSettings bundle;
};

struct AppContext {
    PackageInfo package;
    AppConfig config;
    AccessTable access;
    std::vector<std::string> page_api_scripts;  // bridge, core, dialog (the relay is per web view)
    const AssetTable* assets = nullptr;
    std::span<const unsigned char> default_icon_rgba;  // 32 × 32, RGBA, rows from the top
    int default_icon_width = 0;
    int default_icon_height = 0;
};

// `grants`: the application's commands and the capabilities that grant
// each, from which the access table is resolved.
AppContext build_app_context(const AssetTable& assets, const std::vector<CommandGrant>& grants);

// Builds the context on a thread of its own with an 8 MiB stack and waits for
// it. The error is the fatal message start-up stops with.
Result<AppContext> build_app_context_on_own_thread(const AssetTable& assets, const std::vector<CommandGrant>& grants);

}  // namespace quilmera
