// The application's count on the taskbar: the LauncherEntry "Update" signal
// on the session bus, which docks and taskbars that show counts listen to.

#include <fmt/format.h>

#include "context/app_identity.hpp"
#include "platform/gtk/gtk_impl.hpp"

namespace quilmera {

void send_launcher_count(GtkApplication* app, std::optional<std::int64_t> count) {
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app));
    if (!bus) return;  // no session bus: nobody to tell
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count.has_value()));
    std::string desktop_uri = fmt::format("application://{}.desktop", kAppIdentifier);
    g_dbus_connection_emit_signal(bus, nullptr, "/com/quilmera/app/LauncherEntry", "com.canonical.Unity.LauncherEntry",
                                  "Update", g_variant_new("(sa{sv})", desktop_uri.c_str(), &properties), nullptr);
}

}  // namespace quilmera
