#include "support/gui_app.hpp"

#include <signal.h>
#include <unistd.h>

#include <stdexcept>

#include "support/host_process.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_windows.hpp"
#include "support/wait.hpp"

namespace quilmera::test {

namespace {

// dbus-run-session gives the application a bus of its own; the wrapper
// prints the bus address first so that tests can reach it too.
constexpr const char* kWrapper =
    "printf '{\"bus\":\"%s\"}\\n' \"$DBUS_SESSION_BUS_ADDRESS\"; "
    "if [ \"$QUILMERA_TEST_DUNST\" = 1 ]; then dunst >/dev/null 2>&1 & fi; "
    "exec \"$0\"";

constexpr const char* kSessionBusConfig = QUILMERA_SOURCE_DIR "/tests/gui/support/session_bus.conf";

}  // namespace

void write_services(const std::filesystem::path& home, const json& services) {
    write_file(home / "Library/Application Support/com.quilmera.app/services.json", dump_json(services));
}

std::string web_log(const std::filesystem::path& home) { return read_file(home / "Library/Logs/Quilmera/web.log"); }

json answer_value(const json& answer) {
    if (answer.is_object() && answer.contains("ok")) return answer["ok"];
    return "pas de valeur : " + dump_json(answer);
}

// Asked over a connection of the test's own rather than by running xdotool
// each time: tests poll these while they wait, and a process per poll cost
// more than the app they watch.
std::vector<std::string> visible_windows(const VirtualDisplay& display, pid_t pid) {
    std::vector<std::string> out;
    try {
        X11Connection x(display);
        for (xcb_window_t window :
             x.viewable_windows([&](xcb_window_t w) { return x.pid_of(w) == static_cast<std::uint32_t>(pid); }))
            out.push_back(std::to_string(window));
    } catch (const std::runtime_error&) {
        // No display: no windows.
    }
    return out;
}

std::string window_named(const VirtualDisplay& display, const std::string& title) {
    X11Connection x(display);
    std::vector<xcb_window_t> found;
    // Windows come and go while they are searched: tried again.
    eventually([&] {
        found = x.viewable_windows([&](xcb_window_t w) { return x.name_of(w) == title; });
        return !found.empty();
    });
    return found.empty() ? "" : std::to_string(found.front());
}

std::pair<int, int> window_size(const VirtualDisplay& display, const std::string& window) {
    X11Connection x(display);
    return x.size_of(static_cast<xcb_window_t>(std::stoul(window)));
}

GuiApp::GuiApp(const VirtualDisplay& display, GuiAppOptions options) : home_(options.home) {
    auto launcher = GObjectPtr<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE)));
    g_subprocess_launcher_set_stderr_file_path(launcher.get(), (home_ / "stderr.txt").c_str());
    g_subprocess_launcher_setenv(launcher.get(), "HOME", home_.c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher.get(), "DISPLAY", display.name().c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher.get(), "WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);
    g_subprocess_launcher_setenv(launcher.get(), "QUILMERA_TEST_DUNST", options.notification_server ? "1" : "0", TRUE);
    g_subprocess_launcher_unsetenv(launcher.get(), "WAYLAND_DISPLAY");
    g_subprocess_launcher_setenv(launcher.get(), "PATH", kTestPath, TRUE);
    // New memory is costly on the virtual machines the suite runs on: each
    // page fault and each unmapping (a flush on every processor) goes
    // through the hypervisor, the more slowly the more apps run side by
    // side. The apps keep what they have allocated rather than hand it back
    // and fault it in again: the web engine uses the C library's allocator
    // ("Malloc=1", its switch for that), which here serves large blocks
    // from its heap and does not trim it.
    g_subprocess_launcher_setenv(launcher.get(), "Malloc", "1", TRUE);
    g_subprocess_launcher_setenv(launcher.get(), "GLIBC_TUNABLES",
                                 "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=134217728", TRUE);
    // A web process that plays a sound first reads GStreamer's plugin
    // registry. Under a fresh HOME it would scan every plugin again (some
    // plugins tie their entry to HOME), about a CPU-second each time: the
    // build writes the registry once (tools/gstreamer_registry.cpp) and the
    // apps only read it.
    if (std::filesystem::exists(QUILMERA_TEST_GST_REGISTRY)) {
        g_subprocess_launcher_setenv(launcher.get(), "GST_REGISTRY_1_0", QUILMERA_TEST_GST_REGISTRY, TRUE);
        g_subprocess_launcher_setenv(launcher.get(), "GST_REGISTRY_UPDATE", "no", TRUE);
    }
    for (const auto& [name, value] : options.env)
        g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value.c_str(), TRUE);
    // One process group for all it starts (bus, notification server, web
    // processes), ended together.
    g_subprocess_launcher_set_child_setup(launcher.get(), [](gpointer) { setpgid(0, 0); }, nullptr, nullptr);

    const std::string program = options.program.empty() ? std::string(QUILMERA_GUI_APP) : options.program.string();
    std::vector<const char*> argv;
    if (!options.bus_address.empty()) {
        g_subprocess_launcher_setenv(launcher.get(), "DBUS_SESSION_BUS_ADDRESS", options.bus_address.c_str(), TRUE);
        argv = {program.c_str(), nullptr};
    } else if (options.session_bus) {
        argv = {"dbus-run-session", "--config-file", kSessionBusConfig, "--", "sh", "-c", kWrapper, program.c_str(),
                nullptr};
    } else {
        g_subprocess_launcher_setenv(launcher.get(), "DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", TRUE);
        argv = {program.c_str(), nullptr};
    }
    GError* error = nullptr;
    process_ = GObjectPtr<GSubprocess>::adopt(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), &error));
    if (!process_) {
        std::string text = gerror_text(error);
        g_clear_error(&error);
        throw std::runtime_error(text);
    }
    group_ = static_cast<pid_t>(std::stoi(g_subprocess_get_identifier(process_.get())));
    reader_ = std::thread([this] { read_lines(); });
}

GuiApp::~GuiApp() {
    if (group_ > 0) kill(-group_, SIGKILL);
    g_subprocess_wait(process_.get(), nullptr, nullptr);
    if (reader_.joinable()) reader_.join();
}

void GuiApp::read_lines() {
    auto in = GObjectPtr<GDataInputStream>::adopt(g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_.get())));
    while (true) {
        gsize length = 0;
        char* line = g_data_input_stream_read_line_utf8(in.get(), &length, nullptr, nullptr);
        if (!line) break;
        GCharPtr owned(line);
        json parsed = json::parse(line, nullptr, false);
        if (parsed.is_discarded()) continue;
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(parsed));
        cv_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    cv_.notify_all();
}

std::optional<json> GuiApp::wait_line(const std::function<bool(const json&)>& match,
                                      std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<json> found;
    cv_.wait_for(lock, timeout, [&] {
        for (const auto& line : lines_)
            if (line.is_object() && match(line)) {
                found = line;
                return true;
            }
        return ended_;
    });
    return found;
}

bool GuiApp::wait_loaded(const std::string& webview, std::chrono::milliseconds timeout) {
    return wait_line([&](const json& l) { return l.value("loaded", "") == webview; }, timeout).has_value();
}

namespace {

std::size_t count_loads(const std::vector<json>& lines, const std::string& webview) {
    std::size_t count = 0;
    for (const auto& line : lines)
        if (line.is_object() && line.value("loaded", "") == webview) ++count;
    return count;
}

}  // namespace

std::size_t GuiApp::loaded_count(const std::string& webview) const {
    std::lock_guard lock(mutex_);
    return count_loads(lines_, webview);
}

bool GuiApp::wait_loaded_count(const std::string& webview, std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return ended_ || count_loads(lines_, webview) >= count; }) &&
           count_loads(lines_, webview) >= count;
}

int GuiApp::send(json request) {
    int id;
    {
        std::lock_guard lock(mutex_);
        id = next_id_++;
    }
    request["id"] = id;
    std::string text = dump_json(request) + "\n";
    GOutputStream* in = g_subprocess_get_stdin_pipe(process_.get());
    g_output_stream_write_all(in, text.data(), text.size(), nullptr, nullptr, nullptr);
    g_output_stream_flush(in, nullptr, nullptr);
    return id;
}

json GuiApp::control(json request, std::chrono::milliseconds timeout) {
    int id = send(std::move(request));
    auto answer = wait_line([id](const json& l) { return l.contains("id") && l["id"] == id; }, timeout);
    return answer ? *answer : json{{"err", "pas de réponse"}};
}

json GuiApp::eval(const std::string& webview, const std::string& body, std::chrono::milliseconds timeout) {
    return control({{"eval", body}, {"webview", webview}}, timeout);
}

json GuiApp::advance_clock(const std::string& webview, std::int64_t ms) {
    return control({{"clock", {{"advance", ms}}}, {"webview", webview}});
}

json GuiApp::set_clock(const std::string& webview, std::int64_t unix_ms) {
    return control({{"clock", {{"set", unix_ms}}}, {"webview", webview}});
}

json GuiApp::hold_clock(const std::string& webview) {
    return control({{"clock", {{"hold", true}}}, {"webview", webview}});
}

pid_t GuiApp::pid() {
    auto line = wait_line([](const json& l) { return l.contains("pid"); });
    return line ? line->at("pid").get<pid_t>() : 0;
}

std::string GuiApp::bus_address() {
    auto line = wait_line([](const json& l) { return l.contains("bus"); });
    return line ? line->at("bus").get<std::string>() : "";
}

std::string GuiApp::stderr_text() const { return read_file(home_ / "stderr.txt"); }

}  // namespace quilmera::test
