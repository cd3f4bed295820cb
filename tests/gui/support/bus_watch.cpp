/*
 * Runs dbus-monitor on a bus with one match rule while a reader thread appends every line it
 * prints to a mutex-guarded buffer. seen() copies that buffer, listening() polls it for the
 * monitor's NameLost, and notify_calls() parses it into Notify calls. The destructor ends the
 * monitor so its output closes and the reader can be joined. connect_to_bus and wait_for_bus_name
 * give the test its own connection and poll for a name's owner.
 */
#include "support/bus_watch.hpp"

#include <memory>
#include <sstream>

#include "support/wait.hpp"

namespace quilmera::test {

BusWatch::BusWatch(const std::string& bus, const char* rule) {
    GError* error = nullptr;
    process_ = GObjectPtr<GSubprocess>::adopt(g_subprocess_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error,
        "dbus-monitor", "--address", bus.c_str(), rule, nullptr));
    g_clear_error(&error);
    // The reader starts only when dbus-monitor was spawned; otherwise seen() stays empty and
    // listening() gives false once eventually stops polling.
    if (process_) reader_ = std::thread([this] { read(); });
}

BusWatch::~BusWatch() {
    // Ending the monitor closes its stdout, which ends read()'s loop; without it join would block
    // for as long as dbus-monitor runs.
    if (process_) g_subprocess_force_exit(process_.get());
    if (reader_.joinable()) reader_.join();
}

bool BusWatch::listening() {
    return eventually([&] { return seen().find("member=NameLost") != std::string::npos; });
}

std::string BusWatch::seen() {
    std::lock_guard lock(mutex_);
    return out_;
}

std::vector<BusWatch::Notify> BusWatch::notify_calls() {
    // A call prints its header line, then its arguments one a line: app
    // name, replaced id, icon, summary, body, ...
    std::vector<Notify> calls;
    std::istringstream lines(seen());
    int strings = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("method call time=") && line.find("member=Notify") != std::string::npos) {
            // The time is read from just after the first '=' and std::stod stops at the following
            // space, so "method call time=12.5 sender=..." gives 12.5.
            calls.push_back({std::stod(line.substr(line.find('=') + 1)), ""});
            strings = 0;
            continue;
        }
        if (calls.empty() || !line.starts_with("   string \"")) continue;
        // Only string arguments are counted, so the uint32 replaced id is skipped and the third
        // string is the summary. The prefix is 11 characters and the closing quote one more: `
        // string "Hi"` (14 characters) gives substr(11, 2), "Hi".
        if (++strings == 3) calls.back().summary = line.substr(11, line.size() - 12);
    }
    return calls;
}

void BusWatch::read() {
    auto in = GObjectPtr<GDataInputStream>::adopt(g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_.get())));
    while (char* line = g_data_input_stream_read_line_utf8(in.get(), nullptr, nullptr, nullptr)) {
        GCharPtr owned(line);
        std::lock_guard lock(mutex_);
        out_ += line;
        out_ += '\n';
    }
}

GObjectPtr<GDBusConnection> connect_to_bus(const std::string& bus, GError** error) {
    return GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        bus.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error));
}

bool wait_for_bus_name(const std::string& bus, const char* name) {
    GError* error = nullptr;
    auto connection = connect_to_bus(bus, &error);
    g_clear_error(&error);
    if (!connection) return false;
    // A failed NameHasOwner call leaves owned FALSE, so the poll tries again rather than stopping.
    return eventually([&] {
        std::unique_ptr<GVariant, decltype(&g_variant_unref)> reply(
            g_dbus_connection_call_sync(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr),
            g_variant_unref);
        gboolean owned = FALSE;
        if (reply) g_variant_get(reply.get(), "(b)", &owned);
        return owned == TRUE;
    });
}

}  // namespace quilmera::test
