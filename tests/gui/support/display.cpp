#include "support/display.hpp"

#include <unistd.h>

#include <stdexcept>

namespace quilmera::test {

VirtualDisplay::VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    auto launcher = GObjectPtr<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    // Xvfb picks a free display itself and writes its number on fd 3.
    g_subprocess_launcher_take_fd(launcher.get(), fds[1], 3);
    // Without GLX: GTK then picks its visuals without loading a software GL
    // driver into the server and the app (the web views draw through EGL,
    // not GLX); each would cost a test a good part of a CPU-second.
    GError* error = nullptr;
    server_ = GObjectPtr<GSubprocess>::adopt(
        g_subprocess_launcher_spawn(launcher.get(), &error, "Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24",
                                    "-nolisten", "tcp", "-extension", "GLX", nullptr));
    if (!server_) {
        close(fds[0]);
        std::string text = gerror_text(error);
        g_clear_error(&error);
        throw std::runtime_error("Xvfb : " + text);
    }
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb n’a pas donné de numéro d’écran");
    name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (!server_) return;
    g_subprocess_send_signal(server_.get(), SIGTERM);
    g_subprocess_wait(server_.get(), nullptr, nullptr);
}

std::string run_on_display(const VirtualDisplay& display, const std::vector<std::string>& argv) {
    auto launcher = GObjectPtr<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
    g_subprocess_launcher_setenv(launcher.get(), "DISPLAY", display.name().c_str(), TRUE);
    std::vector<const char*> args;
    for (const auto& a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    GError* error = nullptr;
    auto process = GObjectPtr<GSubprocess>::adopt(g_subprocess_launcher_spawnv(launcher.get(), args.data(), &error));
    if (!process) {
        g_clear_error(&error);
        return "";
    }
    char* out = nullptr;
    if (!g_subprocess_communicate_utf8(process.get(), nullptr, nullptr, &out, nullptr, &error)) {
        g_clear_error(&error);
        return "";
    }
    GCharPtr owned(out);
    return out ? out : "";
}

}  // namespace quilmera::test
