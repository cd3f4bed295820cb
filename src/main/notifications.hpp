#pragma once
// Notifications raised by service pages (the page command `web_notify`,
// which the notification shim calls) and the sound they are given.

#include <vector>

#include "main/command.hpp"
#include "platform/types.hpp"

namespace quilmera {

class App;

// The same notification with the system sound "Glass".
Notification with_glass_sound(Notification notification);

std::vector<Command> notification_commands();

}  // namespace quilmera
