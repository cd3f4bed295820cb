// The application menu (the menu bar of every window, as GTK applications
// show it) and context menus, built as GMenu models whose items activate the
// action "app.menu" with the item's id.

#include "context/app_identity.hpp"
#include "platform/gtk/gtk_impl.hpp"
#include "platform/gtk/menu_roles.hpp"

namespace quilmera {

namespace {

// Pairs a menu model with the accelerators gathered while building it, each as a detailed action
// name and its GTK accelerator text.
struct MenuModel {
    GObjectPtr<GMenu> menu;
    std::vector<std::pair<std::string, std::string>> accels;  // detailed action, GTK accelerator
};

// Declared ahead because add_item and build_menu call each other: a submenu item builds its
// children as a whole menu.
void add_item(GMenu* section, const MenuItem& item, std::vector<std::pair<std::string, std::string>>& accels);

// Items between separators become sections, which GTK draws with a line
// between them.
GObjectPtr<GMenu> build_menu(const std::vector<MenuItem>& items,
                             std::vector<std::pair<std::string, std::string>>& accels) {
    auto menu = GObjectPtr<GMenu>::adopt(g_menu_new());
    auto section = GObjectPtr<GMenu>::adopt(g_menu_new());
    // Empty sections are never appended, so a leading separator or two separators in a row add no
    // empty section. For example, [A, separator, separator, B] gives exactly two sections, {A} and
    // {B}. After each append a fresh section is started, because the appended one now belongs to
    // the menu.
    auto close_section = [&] {
        if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) == 0) return;
        g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
        section = GObjectPtr<GMenu>::adopt(g_menu_new());
    };
    for (const auto& item : items) {
        // A separator may come as its own kind or as the predefined item named "separator"; both
        // close the section.
        bool separator = item.kind == MenuItem::Kind::Separator ||
                         (item.kind == MenuItem::Kind::Predefined && item.predefined == "separator");
        if (separator) close_section();
        else add_item(section.get(), item, accels);
    }
    // The items after the last separator form the final section.
    close_section();
    return menu;
}

// Submenus share the same accels list, so the shortcuts of nested items are gathered along with
// the top-level ones.
void add_item(GMenu* section, const MenuItem& item, std::vector<std::pair<std::string, std::string>>& accels) {
    if (item.kind == MenuItem::Kind::Submenu) {
        auto submenu = build_menu(item.children, accels);
        g_menu_append_submenu(section, menu_label(item.text).c_str(), G_MENU_MODEL(submenu.get()));
        return;
    }
    // Texts come from the service list: shown as typed, never as markup or
    // mnemonics.
    auto entry = GObjectPtr<GMenuItem>::adopt(g_menu_item_new(menu_label(item.text).c_str(), nullptr));
    // Plain items activate "app.menu" with their id as a string target, which the "menu" action
    // passes on to hooks.menu.
    std::string action = "app.menu";
    GVariant* target = nullptr;
    std::string accel = gtk_accelerator(item.accelerator);
    // A predefined name that predefined_action does not know falls back to "app.unavailable". An
    // accelerator written on the item wins over the predefined one.
    if (item.kind == MenuItem::Kind::Predefined) {
        auto predefined = predefined_action(item.predefined);
        action = predefined ? predefined->action : "app.unavailable";
        if (predefined && !predefined->target.empty()) target = g_variant_new_string(predefined->target.c_str());
        if (predefined && accel.empty()) accel = predefined->accelerator;
    } else {
        target = g_variant_new_string(item.id.c_str());
    }
    if (!item.enabled) action = "app.unavailable";  // no such action: the item shows greyed out
    // Sinking the floating variant keeps our own reference alive while it is used for both the
    // item's target and the detailed name. The unref further down then releases it.
    if (target) g_variant_ref_sink(target);
    g_menu_item_set_action_and_target_value(entry.get(), action.c_str(), target);
    // The detailed name carries the target, as in "app.menu('save')", so the shortcut fires this
    // item's own id rather than the bare action. Disabled items get no shortcut.
    if (!accel.empty() && item.enabled) {
        GCharPtr detailed(g_action_print_detailed_name(action.c_str(), target));
        accels.emplace_back(detailed.get(), accel);
    }
    if (target) g_variant_unref(target);
    g_menu_append_item(section, entry.get());
}

// The application's most recently focused window; null when it has none.
GtkWindow* focused_window(GtkApplication* app) { return gtk_application_get_active_window(app); }

// Acts only when the focused widget is a WebKit web view. Any name other than the six listed does
// nothing.
void run_editing_command(GtkApplication* app, const std::string& name) {
    GtkWindow* window = focused_window(app);
    GtkWidget* focus = window ? gtk_window_get_focus(window) : nullptr;
    if (!focus || !WEBKIT_IS_WEB_VIEW(focus)) return;
    const char* command = name == "undo"        ? WEBKIT_EDITING_COMMAND_UNDO
                          : name == "redo"      ? WEBKIT_EDITING_COMMAND_REDO
                          : name == "cut"       ? WEBKIT_EDITING_COMMAND_CUT
                          : name == "copy"      ? WEBKIT_EDITING_COMMAND_COPY
                          : name == "paste"     ? WEBKIT_EDITING_COMMAND_PASTE
                          : name == "selectall" ? WEBKIT_EDITING_COMMAND_SELECT_ALL
                                                : nullptr;
    if (command) webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus), command);
}

// F must be a lambda without captures: the unary plus turns it into the plain function pointer
// that G_CALLBACK needs. The action map takes its own reference, so the action lives on after the
// local pointer is released.
template <class F>
void add_action(GtkApplication* app, const char* name, const GVariantType* parameter, F handler, gpointer data) {
    auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(name, parameter));
    g_signal_connect(action.get(), "activate", G_CALLBACK(+handler), data);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
}

}  // namespace

// The "menu" action receives this Impl so that it can reach the hooks; every other action receives
// the application itself.
void GtkPlatform::Impl::install_actions() {
    GtkApplication* application = app.get();
    add_action(
        application, "menu", G_VARIANT_TYPE_STRING,
        [](GSimpleAction*, GVariant* id, gpointer self) {
            auto* impl = static_cast<Impl*>(self);
            // Without a menu hook, choosing an item does nothing.
            if (impl->hooks.menu) impl->hooks.menu(g_variant_get_string(id, nullptr));
        },
        this);
    add_action(
        application, "edit", G_VARIANT_TYPE_STRING,
        [](GSimpleAction*, GVariant* name, gpointer data) {
            run_editing_command(static_cast<GtkApplication*>(data), g_variant_get_string(name, nullptr));
        },
        application);
    add_action(
        application, "about", nullptr,
        [](GSimpleAction*, GVariant*, gpointer data) {
            // The dialog is made transient for the focused window, or has no parent when there is
            // none.
            gtk_show_about_dialog(focused_window(static_cast<GtkApplication*>(data)), "program-name", "Quilmera",
                                  "version", std::string(app_version()).c_str(), nullptr);
        },
        application);
    add_action(
        application, "quit", nullptr,
        [](GSimpleAction*, GVariant*, gpointer data) { g_application_quit(G_APPLICATION(data)); }, application);
    add_action(
        application, "hide", nullptr,
        [](GSimpleAction*, GVariant*, gpointer data) {
            for (GList* w = gtk_application_get_windows(static_cast<GtkApplication*>(data)); w; w = w->next)
                gtk_window_iconify(GTK_WINDOW(w->data));
        },
        application);
    // Other applications' windows are not ours to hide on this desktop.
    add_action(application, "hide-others", nullptr, [](GSimpleAction*, GVariant*, gpointer) {}, nullptr);
    add_action(
        application, "show-all", nullptr,
        [](GSimpleAction*, GVariant*, gpointer data) {
            // Only visible windows are presented, so windows that were hidden on purpose stay
            // hidden.
            for (GList* w = gtk_application_get_windows(static_cast<GtkApplication*>(data)); w; w = w->next)
                if (gtk_widget_get_visible(GTK_WIDGET(w->data))) gtk_window_present(GTK_WINDOW(w->data));
        },
        application);
    add_action(
        application, "minimize", nullptr,
        [](GSimpleAction*, GVariant*, gpointer data) {
            if (GtkWindow* w = focused_window(static_cast<GtkApplication*>(data))) gtk_window_iconify(w);
        },
        application);
    add_action(
        application, "maximize", nullptr,
        [](GSimpleAction*, GVariant*, gpointer data) {
            GtkWindow* w = focused_window(static_cast<GtkApplication*>(data));
            if (!w) return;
            // Toggles: a maximized window is restored, any other one is maximized.
            if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
            else gtk_window_maximize(w);
        },
        application);
    add_action(
        application, "fullscreen", nullptr,
        [](GSimpleAction*, GVariant*, gpointer data) {
            GtkWindow* w = focused_window(static_cast<GtkApplication*>(data));
            // The fullscreen state is read from the GDK window, so a window not yet realized is
            // left as it is.
            GdkWindow* gdk = w ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
            if (!gdk) return;
            if (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) gtk_window_unfullscreen(w);
            else gtk_window_fullscreen(w);
        },
        application);
    add_action(
        application, "close-window", nullptr,
        [](GSimpleAction*, GVariant*, gpointer data) {
            // Closing this way behaves like the window's close button, so the window's delete
            // handlers still run.
            if (GtkWindow* w = focused_window(static_cast<GtkApplication*>(data))) gtk_window_close(w);
        },
        application);
}

// Top-level items go straight into the bar without grouping into sections. Their accelerators
// replace the previous set.
Result<void> GtkPlatform::Impl::set_app_menu(const std::vector<MenuItem>& items) {
    if (!app) return Err{"l’application ne tourne pas"};
    std::vector<std::pair<std::string, std::string>> accels;
    auto bar = GObjectPtr<GMenu>::adopt(g_menu_new());
    for (const auto& item : items) add_item(bar.get(), item, accels);

    // The shortcuts set last time are cleared first, so items that are gone no longer answer to
    // keys. menu_accel_actions records what to clear on the next call.
    const char* none[] = {nullptr};
    for (const auto& name : menu_accel_actions) gtk_application_set_accels_for_action(app.get(), name.c_str(), none);
    menu_accel_actions.clear();
    for (const auto& [action, accel] : accels) {
        const char* keys[] = {accel.c_str(), nullptr};
        gtk_application_set_accels_for_action(app.get(), action.c_str(), keys);
        menu_accel_actions.push_back(action);
    }
    // Windows keep showing the menu bar model they were given: the one model
    // stays and its items are replaced, so that open windows follow.
    if (!menubar) {
        menubar = GObjectPtr<GMenu>::adopt(g_menu_new());
        gtk_application_set_menubar(app.get(), G_MENU_MODEL(menubar.get()));
    }
    // The built items are copied into the one lasting model; g_menu_item_new_from_model copies
    // each item's attributes and links, its submenus included.
    g_menu_remove_all(menubar.get());
    for (int i = 0; i < g_menu_model_get_n_items(G_MENU_MODEL(bar.get())); ++i) {
        auto entry = GObjectPtr<GMenuItem>::adopt(g_menu_item_new_from_model(G_MENU_MODEL(bar.get()), i));
        g_menu_append_item(menubar.get(), entry.get());
    }
    return {};
}

// Accelerators gathered here are never registered: a context menu's shortcuts would outlive the
// menu itself. Attaching the menu to the window ties it to that window.
Result<void> GtkPlatform::Impl::popup_context_menu(WindowEntry& entry, const std::vector<MenuItem>& items) {
    std::vector<std::pair<std::string, std::string>> unused;
    auto model = build_menu(items, unused);
    GtkWidget* menu = gtk_menu_new_from_model(G_MENU_MODEL(model.get()));
    gtk_menu_attach_to_widget(GTK_MENU(menu), entry.window.get(), nullptr);

    GdkWindow* gdk = gtk_widget_get_window(entry.window.get());
    // A window that has not been realized gives no position to open at; the menu is destroyed so
    // it does not leak.
    if (!gdk) {
        gtk_widget_destroy(menu);
        return Err{"fenêtre non affichée"};
    }
    // A 1×1 rectangle at the pointer, in window coordinates. Without a pointer device it stays at
    // the window's top-left corner.
    GdkRectangle at{0, 0, 1, 1};
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer) gdk_window_get_device_position(gdk, pointer, &at.x, &at.y, nullptr);
    // The page asked through the bridge, outside any input event: the menu
    // gets a click of the pointer as the event that opened it.
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_RELEASE);
    // The event holds its own reference to the window, which is released when the event is freed.
    trigger->button.window = GDK_WINDOW(g_object_ref(gdk));
    trigger->button.time = GDK_CURRENT_TIME;
    // Button 3, the secondary button, as for a right-click menu.
    trigger->button.button = 3;
    trigger->button.x = at.x;
    trigger->button.y = at.y;
    if (pointer) gdk_event_set_device(trigger, pointer);
    // Destroyed once closed, after the chosen item's action has run.
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                         // The shell is passed as the idle callback's data, so the destroy happens
                         // on a later turn of the main loop.
                         g_idle_add(
                             [](gpointer widget) -> gboolean {
                                 gtk_widget_destroy(GTK_WIDGET(widget));
                                 return G_SOURCE_REMOVE;
                             },
                             shell);
                     }),
                     nullptr);
    gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    return {};
}

}  // namespace quilmera
