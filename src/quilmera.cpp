// The application's entry: the core on the GTK platform, as it ships.

#include "gtk_app/gtk_app.hpp"

int main() { quilmera::run_gtk_app(); }
