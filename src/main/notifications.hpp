#pragma once
// Notifications raised by service pages (the page command `web_notify`,
// which the notification shim calls) and the sound they are given.

#include <string_view>
#include <vector>

#include "main/command.hpp"
#include "platform/types.hpp"

namespace quilmera {

class App;

// The same notification with the system sound "Glass".
Notification with_glass_sound(Notification notification);

// Puts a notification about a service on the desktop at the service's
// pace (notification_pace.hpp): now, or once its turn comes unless a newer
// one of the service takes its place.
void notify_for_service(App& app, std::string_view service_id, Notification notification);

std::vector<Command> notification_commands();

}  // namespace quilmera
