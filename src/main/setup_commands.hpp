#pragma once
// The two commands that change the service list: adding one service
// (`add_service`) and the first-run setup, which also saves the settings
// (`save_setup`).

#include <functional>
#include <string_view>

namespace quilmera {

class App;

// What the setup hands to the layers above: the first name that the
// follow-up store's exports give the user's own messages.
struct SetupHooks {
    std::function<void(std::string_view first_name)> set_user_first_name;
};

void register_setup_commands(App& app, SetupHooks hooks);

}  // namespace quilmera
