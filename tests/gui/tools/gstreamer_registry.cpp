// Writes GStreamer's plugin registry to the file named on the command line,
// so that the apps the GUI tests start read it rather than each scanning
// every plugin again under its fresh HOME. GStreamer is loaded at run time:
// the machine has its library (WebKit's media uses it), not its headers.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

struct LibraryClose {
    void operator()(void* handle) const { dlclose(handle); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage : %s REGISTRE\n", argv[0]);
        return 2;
    }
    setenv("GST_REGISTRY_1_0", argv[1], 1);
    unsetenv("GST_REGISTRY_UPDATE");
    std::unique_ptr<void, LibraryClose> library(dlopen("libgstreamer-1.0.so.0", RTLD_NOW));
    if (!library) {
        std::fprintf(stderr, "GStreamer absent (%s) : chaque test lira les greffons lui-même\n", dlerror());
        return 0;
    }
    // gboolean gst_init_check(int* argc, char** argv[], GError** error): it
    // scans the plugins and writes the registry before it returns.
    using InitCheck = int (*)(int*, char***, void**);
    auto init_check = reinterpret_cast<InitCheck>(dlsym(library.get(), "gst_init_check"));
    if (!init_check || !init_check(nullptr, nullptr, nullptr) || !std::filesystem::exists(argv[1]))
        std::fprintf(stderr, "registre GStreamer non écrit : chaque test lira les greffons lui-même\n");
    return 0;
}
