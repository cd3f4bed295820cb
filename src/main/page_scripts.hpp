#pragma once
// The scripts injected into every service page, top frame, before the
// page's own: the notification shim, the drop guard and the media log.

#include <string>
#include <vector>

namespace quilmera {

const std::vector<std::string>& service_page_scripts();

}  // namespace quilmera
