#pragma once
// The application on the GTK platform, from start to exit: the one body of
// the shipped program and of its test build, which differ only in what they
// register around the platform before it runs.

#include <functional>

namespace quilmera {

class App;
class GtkPlatform;

// Wires the core to the platform, calls `around` with the platform and the
// application handle (the test build adds its control channel there; the
// program as it ships passes nothing), runs the application and ends the
// process with its exit code.
[[noreturn]] void run_gtk_app(const std::function<void(GtkPlatform&, App&)>& around = {});

}  // namespace quilmera
