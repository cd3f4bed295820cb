// The test build of the application: the program as it ships, with the
// control channel registered around its GTK platform, and outside tools
// looked for in the test's folders only.

#include "app/control_channel.hpp"
#include "assistant/tool_locator.hpp"
#include "gtk_app/gtk_app.hpp"

int main() {
    quilmera::set_test_tool_folders(quilmera::test_tool_folders_from_environment());
    quilmera::run_gtk_app(quilmera::install_control_channel);
}
