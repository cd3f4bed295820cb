#pragma once
// The commands that change the service list: adding one service
// (`add_service`) and the first-run setup, which also saves the settings
// (`save_setup`).

#include <functional>
#include <string_view>
#include <vector>

#include "main/command.hpp"

namespace quilmera {

// What the setup hands to the layers above: the first name that the
// follow-up store's exports give the user's own messages.
struct SetupHooks {
    std::function<void(std::string_view first_name)> set_user_first_name;
};

std::vector<Command> setup_commands(SetupHooks hooks);

}  // namespace quilmera
