#pragma once
// Page commands of the assistant.

namespace quilmera {

class App;

void register_assistant_commands(App& app);

}  // namespace quilmera
