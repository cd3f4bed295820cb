#pragma once
// The scripts injected into service pages, top frame, before the page's
// own: the notification shim, the drop guard and the media log in every
// service page, then those a subsystem added for that service (the
// WhatsApp page's come from the follow-up store).

#include <string>
#include <string_view>
#include <vector>

namespace quilmera {

class App;

// The scripts of the service `service_id`'s web view, in order.
std::vector<std::string> service_page_scripts(const App& app, std::string_view service_id);

}  // namespace quilmera
