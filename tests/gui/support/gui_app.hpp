#pragma once
// The test build of the application as a process on a virtual display, with
// a session bus of its own (and a notification server when asked), driven
// through its control channel (tests/gui/app/control_channel.hpp).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gio/gio.h>

#include "common/glib_ptr.hpp"
#include "common/json.hpp"
#include "support/display.hpp"

namespace quilmera::test {

struct GuiAppOptions {
    std::filesystem::path home;
    std::map<std::string, std::string> env;
    bool notification_server = false;  // dunst on the application's bus
    bool session_bus = true;           // false: no bus reachable at all (a bus of its own: session_bus.conf)
    std::string bus_address;           // a running bus to join instead of a bus of its own
    std::filesystem::path program;     // another build of the test app (benchmarks); empty: this build's
};

// Writes services.json into the application data folder under `home`.
void write_services(const std::filesystem::path& home, const json& services);

// The web log under `home`.
std::string web_log(const std::filesystem::path& home);

// The value that a control answer carries ({"ok": value}). An error answer,
// or none, reads as a text that names it: never as a null value.
json answer_value(const json& answer);

// The visible top-level windows of a process on the display.
std::vector<std::string> visible_windows(const VirtualDisplay& display, pid_t pid);
// The first visible window whose name is `title`, once there is one (the
// empty text when none comes).
std::string window_named(const VirtualDisplay& display, const std::string& title);
// A window's width and height.
std::pair<int, int> window_size(const VirtualDisplay& display, const std::string& window);

class GuiApp {
public:
    using Clock = std::chrono::steady_clock;

    GuiApp(const VirtualDisplay& display, GuiAppOptions options);
    ~GuiApp();  // ends the application and everything it started
    GuiApp(const GuiApp&) = delete;
    GuiApp& operator=(const GuiApp&) = delete;

    // The first printed line that satisfies `match`, waiting up to `timeout`.
    std::optional<json> wait_line(const std::function<bool(const json&)>& match,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(60));
    bool wait_loaded(const std::string& webview, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // How many loads of the web view have finished so far; waiting for more.
    std::size_t loaded_count(const std::string& webview) const;
    bool wait_loaded_count(const std::string& webview, std::size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Runs an async function body in the web view: {"ok": value} or {"err": text}.
    json eval(const std::string& webview, const std::string& body,
              std::chrono::milliseconds timeout = std::chrono::seconds(30));
    json control(json request, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Moves the page clock of the web view (tests/gui/app/test_clock.js)
    // forward by `ms`, or to `unix_ms`, running every page timer that comes
    // due before it answers: {"ok": how many ran} or {"err": text}.
    json advance_clock(const std::string& webview, std::int64_t ms);
    json set_clock(const std::string& webview, std::int64_t unix_ms);
    // Stops the page clock of the web view following real time: only
    // advance_clock and set_clock move it from then on, so that no page
    // timer comes due between two steps of a test on a slow machine.
    json hold_clock(const std::string& webview);
    // Sends a control request without waiting; its answer comes with `id`.
    int send(json request);

    pid_t pid();                     // the application's own process
    std::string bus_address();       // its session bus
    std::string stderr_text() const;

private:
    void read_lines();

    std::filesystem::path home_;
    GObjectPtr<GSubprocess> process_;
    pid_t group_ = 0;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<json> lines_;
    bool ended_ = false;
    int next_id_ = 1;
};

}  // namespace quilmera::test
