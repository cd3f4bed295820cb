#pragma once
// What passes on a session bus: dbus-monitor watching the messages that
// match a rule, for as long as the watch lives.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "common/glib_ptr.hpp"

namespace quilmera::test {

class BusWatch {
public:
    BusWatch(const std::string& bus, const char* rule);
    ~BusWatch();
    BusWatch(const BusWatch&) = delete;
    BusWatch& operator=(const BusWatch&) = delete;

    // Once a monitor, it gives up its own name on the bus.
    bool listening();
    // What it has printed so far.
    std::string seen();

    // A call of the notification server's Notify seen so far.
    struct Notify {
        double time = 0;      // seconds, as the monitor stamped it
        std::string summary;  // the notification's title
    };
    std::vector<Notify> notify_calls();

private:
    void read();

    GObjectPtr<GSubprocess> process_;
    std::thread reader_;
    std::mutex mutex_;
    std::string out_;
};

// A connection of the test's own to the bus at `bus` (none on failure, with
// `error` set).
GObjectPtr<GDBusConnection> connect_to_bus(const std::string& bus, GError** error);

// Whether `name` has an owner on the bus at `bus`, once it has one: a
// server started beside the application may come after its page.
bool wait_for_bus_name(const std::string& bus, const char* name);

}  // namespace quilmera::test
