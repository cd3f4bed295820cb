#include "main/page_scripts.hpp"

#include "scripts/drop_guard.hpp"
#include "scripts/media_log.hpp"
#include "scripts/notification_shim.hpp"

namespace quilmera {

const std::vector<std::string>& service_page_scripts() {
    static const std::vector<std::string> scripts{std::string(kNotificationShimScript), std::string(kDropGuardScript),
                                                  std::string(kMediaLogScript)};
    return scripts;
}

}  // namespace quilmera
