#pragma once
// The two reading commands of the service list and settings, and the reader
// of `Service` arguments.

namespace quilmera {

class App;

void register_service_commands(App& app);

}  // namespace quilmera
