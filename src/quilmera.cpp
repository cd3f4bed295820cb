// The application's entry: the core on the GTK platform.

#include <gtk/gtk.h>

#include <cstdio>

#include "context/app_context.hpp"
#include "main/app.hpp"
#include "main/setup.hpp"
#include "platform/gtk/gtk_platform.hpp"

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    quilmera::GtkPlatform platform;
    quilmera::App app(platform);
    quilmera::register_commands(app);
    auto context = quilmera::build_app_context_on_own_thread(quilmera::app_assets());
    if (!context) {
        std::fprintf(stderr, "Quilmera: %s\n", context.error().c_str());
        return 1;
    }
    app.set_admission(quilmera::admission_check(context->access));
    auto setup = quilmera::setup_app(app);
    if (!setup) {
        std::fprintf(stderr, "Quilmera: échec du démarrage : %s\n", setup.error().c_str());
        return 1;
    }
    platform.run();
    return 0;
}
