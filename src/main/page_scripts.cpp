/*
 * Builds the init-script list for one service's web view: the three built-in scripts in a fixed
 * order, then the scripts the App holds for that id, appended unchanged.
 */
#include "main/page_scripts.hpp"

#include "main/app.hpp"
#include "main/scripts/drop_guard.hpp"
#include "main/scripts/media_log.hpp"
#include "main/scripts/notification_shim.hpp"

namespace quilmera {

std::vector<std::string> service_page_scripts(const App& app, std::string_view service_id) {
    std::vector<std::string> scripts = {std::string(kNotificationShimScript), std::string(kDropGuardScript),
                                        std::string(kMediaLogScript)};
    const auto& added = app.added_page_scripts(service_id);
    scripts.insert(scripts.end(), added.begin(), added.end());
    return scripts;
}

}  // namespace quilmera
