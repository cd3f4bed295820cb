// The test build of the application: the program as it ships, with the
// control channel registered around its GTK platform.

#include "app/control_channel.hpp"
#include "gtk_app/gtk_app.hpp"

int main() { quilmera::run_gtk_app(quilmera::install_control_channel); }
