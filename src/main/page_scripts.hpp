#pragma once
// The scripts injected into service pages, top frame, before the page's
// own: the notification shim, the drop guard and the media log in every
// service page; then, in the WhatsApp page only, the page library (with its
// configuration first) and the capture script.

#include <string>
#include <string_view>
#include <vector>

namespace quilmera {

// The scripts of the service `service_id`'s web view, in order.
const std::vector<std::string>& service_page_scripts(std::string_view service_id);

// The WhatsApp page library as injected: its configuration, then the
// library unchanged inside a guard that logs a failure of its loading.
const std::string& whatsapp_library_script();

}  // namespace quilmera
