#include "main/setup.hpp"

#include "main/app.hpp"
#include "main/log_commands.hpp"

namespace quilmera {

void register_commands(App& app) {
    register_log_commands(app.dispatcher());
}

Result<void> setup_app(App& app) {
    (void)app;
    return {};
}

}  // namespace quilmera
