/*
 * Serves the desktop notification interface on a thread with its own GMainContext. The constructor
 * starts serve and blocks on a promise until serve has connected, registered the object and
 * requested the name, and throws serve's error text when any step failed. on_call answers on that
 * thread: Notify records the summary under mutex_ and returns its 1-based position as the id, or,
 * while refusing_ holds, counts the call and returns a D-Bus error. The destructor queues a quit
 * of the loop onto that context and joins the thread.
 */
#include "support/notification_server.hpp"

#include <memory>
#include <stdexcept>

#include "common/glib_ptr.hpp"
#include "support/bus_watch.hpp"

namespace quilmera::test {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
</interface></node>)";

}  // namespace

NotificationServer::NotificationServer(const std::string& bus, bool refusing) : refusing_(refusing) {
    std::promise<std::string> started;
    auto ready = started.get_future();
    // The lambda is mutable so that the promise it holds can be moved on into serve.
    thread_ = std::thread([this, bus, started = std::move(started)]() mutable { serve(bus, std::move(started)); });
    // get() blocks until serve sets a value; an empty text means the name is held and the loop is
    // about to run.
    if (auto error = ready.get(); !error.empty()) {
        // On failure serve has already returned without running the loop, so this join returns
        // promptly.
        thread_.join();
        throw std::runtime_error(error);
    }
}

NotificationServer::~NotificationServer() {
    // The quit runs on the server thread, where the loop runs; loop_ outlives that call because
    // the join comes first.
    g_main_context_invoke(
        context_.get(),
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_.get());
    thread_.join();
}

std::vector<std::string> NotificationServer::taken() {
    std::lock_guard lock(mutex_);
    // A copy is made under the lock, since Notify appends from the server thread.
    return taken_;
}

void NotificationServer::on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<NotificationServer*>(data);
    std::string name = method;
    if (name == "Notify") {
        if (self->refusing_) {
            ++self->refused_;
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                       "notification refusée");
            return;
        }
        const char* summary = nullptr;
        // Child 3 of Notify's arguments is the summary; "&s" borrows the string from `parameters`,
        // and emplace_back copies it while the call is still alive.
        g_variant_get_child(parameters, 3, "&s", &summary);
        std::lock_guard lock(self->mutex_);
        self->taken_.emplace_back(summary);
        // The id is the count after appending, so the first notification gets 1 and the second
        // gets 2; refused calls take no id.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", static_cast<guint32>(self->taken_.size())));
    } else if (name == "GetCapabilities") {
        const char* caps[] = {"body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "quilmera", "1", "1.2"));
    } else {
        // CloseNotification and any other method get an empty reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

void NotificationServer::serve(const std::string& bus, std::promise<std::string> started) {
    // As thread default, this context is the one where the registered object's calls are
    // dispatched, which is this thread.
    g_main_context_push_thread_default(context_.get());
    GError* error = nullptr;
    auto connection = connect_to_bus(bus, &error);
    // Each step runs only if the one before succeeded, so `error` holds the first failure.
    std::unique_ptr<GDBusNodeInfo, decltype(&g_dbus_node_info_unref)> node(
        connection ? g_dbus_node_info_new_for_xml(kInterface, &error) : nullptr, g_dbus_node_info_unref);
    // Static, because GDBus keeps the vtable pointer for as long as the registration lasts.
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    guint registration = node ? g_dbus_connection_register_object(connection.get(), kPath, node->interfaces[0], &vtable,
                                                                  this, nullptr, &error)
                              : 0;
    guint32 reply = 0;
    if (registration) {
        // Without queueing: the name is ours now, or the test fails.
        std::unique_ptr<GVariant, decltype(&g_variant_unref)> answer(
            g_dbus_connection_call_sync(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", kName, 4u),
                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error),
            g_variant_unref);
        if (answer) g_variant_get(answer.get(), "(u)", &reply);
    }
    // reply stays 0 when any earlier step failed; an answer other than primary owner leaves
    // `error` null, hence the fixed text.
    if (reply != 1) {  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
        started.set_value(error ? gerror_text(error) : "le nom du serveur de notifications est déjà pris");
        g_clear_error(&error);
    } else {
        started.set_value("");
        // Blocks until the destructor's quit.
        g_main_loop_run(loop_.get());
    }
    // Both branches end here: the object is unregistered and the connection dropped before the
    // context is popped.
    if (registration) g_dbus_connection_unregister_object(connection.get(), registration);
    connection = {};
    g_main_context_pop_thread_default(context_.get());
}

}  // namespace quilmera::test
