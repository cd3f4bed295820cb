// Windows: a GtkApplicationWindow whose content is a GtkLayout, so that web
// views sit at free positions, even off-screen, without their sizes holding
// the window's size up. Only window "main" shows the application's menu bar.

#include <cmath>

#include <fmt/format.h>

#include "platform/gtk/gtk_impl.hpp"

namespace quilmera {

namespace {

// Rounds to the nearest pixel, halves away from zero: 10.5 gives 11.
int px(double logical) { return static_cast<int>(std::lround(logical)); }

// The application's own window. The others (the summary window) are a page
// alone: the menu bar would take its room.
constexpr std::string_view kMenuBarWindow = "main";

// Does nothing when no window-event hook is set.
void deliver(GtkPlatform::Impl& impl, const std::string& window, WindowEvent event) {
    if (impl.hooks.window_event) impl.hooks.window_event(window, event);
}

}  // namespace

WindowEntry* GtkPlatform::Impl::find_window(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
}

Result<WindowEntry*> GtkPlatform::Impl::require_window(std::string_view label) {
    if (auto* entry = find_window(label)) return entry;
    return Err{fmt::format("window not found: {}", label)};
}

// GTK's active window comes first; otherwise the first visible window in map order, or null when
// none is visible.
GtkWindow* GtkPlatform::Impl::active_window() {
    if (app) {
        if (GtkWindow* active = gtk_application_get_active_window(app.get())) return active;
    }
    for (auto& [label, entry] : windows)
        if (gtk_widget_get_visible(entry->window.get())) return GTK_WINDOW(entry->window.get());
    return nullptr;
}

// Fails on a duplicate label, or when the GtkApplication does not exist yet.
Result<void> GtkPlatform::Impl::create_window(const WindowSpec& spec) {
    if (find_window(spec.label)) return Err{fmt::format("a window with label `{}` already exists", spec.label)};
    if (!app) return Err{"l’application ne tourne pas"};

    auto entry = std::make_unique<WindowEntry>();
    entry->owner = this;
    entry->label = spec.label;
    entry->spec = spec;
    entry->content = spec.inner_size;
    // GTK owns its toplevels, so the entry takes an extra reference instead of adopting one.
    entry->window = GObjectPtr<GtkWidget>::ref(gtk_application_window_new(app.get()));
    GtkWidget* widget = entry->window.get();
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(widget), spec.label == kMenuBarWindow);
    gtk_window_set_title(window, spec.title.c_str());
    // The layout is owned by the window as its child; the entry keeps only a pointer.
    entry->layout = gtk_layout_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(widget), entry->layout);
    gtk_widget_show(entry->layout);

    // The inner size is the layout's: measure what the window adds around it
    // (a menu bar), then let the layout shrink down to the minimum.
    gtk_widget_realize(widget);
    // Worked through: an 800x600 inner size and a 30-pixel menu bar give an 800x630 natural window
    // size, set as default and current size.
    gtk_widget_set_size_request(entry->layout, px(spec.inner_size.width), px(spec.inner_size.height));
    GtkRequisition natural{};
    gtk_widget_get_preferred_size(widget, nullptr, &natural);
    gtk_window_set_default_size(window, natural.width, natural.height);
    gtk_window_resize(window, natural.width, natural.height);
    // The layout's request is then lowered to the minimum inner size, or 1x1, so the user can
    // shrink the window below its first size.
    if (spec.min_inner_size)
        gtk_widget_set_size_request(entry->layout, px(spec.min_inner_size->width), px(spec.min_inner_size->height));
    else
        gtk_widget_set_size_request(entry->layout, 1, 1);

    gtk_window_set_resizable(window, spec.resizable);
    gtk_window_set_deletable(window, spec.closable);
    gtk_window_set_keep_above(window, spec.always_on_top);
    if (spec.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
        // GDK_FUNC_ALL plus a flag means everything but that flag.
        int removed = (spec.minimizable ? 0 : GDK_FUNC_MINIMIZE) | (spec.closable ? 0 : GDK_FUNC_CLOSE);
        if (removed) gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(GDK_FUNC_ALL | removed));
    }

    // The pointer stays valid while the map holds the entry; forget_window disconnects these
    // handlers before erasing it.
    WindowEntry* raw = entry.get();
    g_signal_connect(widget, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto* e = static_cast<WindowEntry*>(data);
                         // TRUE stops the close.
                         return e->owner->on_delete(*e);
                     }),
                     raw);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto* e = static_cast<WindowEntry*>(data);
                         e->owner->on_focus_in(*e);
                         return FALSE;
                     }),
                     raw);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto* e = static_cast<WindowEntry*>(data);
                         deliver(*e->owner, e->label, WindowEvent::FocusLost);
                         return FALSE;
                     }),
                     raw);
    // Fires however the window is destroyed, by close_window or otherwise, so the entry is always
    // forgotten with it.
    g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* e = static_cast<WindowEntry*>(data);
                         e->owner->forget_window(*e);
                     }),
                     raw);
    // Connected after, so the layout's own allocation has run before its auto-resizing views are
    // sized.
    g_signal_connect_after(entry->layout, "size-allocate",
                           G_CALLBACK(+[](GtkWidget*, GtkAllocation* allocation, gpointer data) {
                               auto* e = static_cast<WindowEntry*>(data);
                               e->owner->on_content_allocated(*e, *allocation);
                           }),
                           raw);
    windows[spec.label] = std::move(entry);
    gtk_widget_show_all(widget);
    return {};
}

void GtkPlatform::Impl::forget_window(WindowEntry& entry) {
    // Copied because erasing the entry frees its label, which is still needed for the event.
    std::string label = entry.label;
    std::vector<std::string> children;
    for (auto& [name, view] : webviews)
        if (view->window == label) children.push_back(name);
    // Labels are collected first since forget_webview erases from webviews, which would break the
    // loop; the widgets go with the window.
    for (const auto& name : children) forget_webview(name);
    g_signal_handlers_disconnect_by_data(entry.window.get(), &entry);
    g_signal_handlers_disconnect_by_data(entry.layout, &entry);
    windows.erase(label);
    deliver(*this, label, WindowEvent::Destroyed);
}

void GtkPlatform::Impl::on_content_allocated(WindowEntry& entry, const GtkAllocation& allocation) {
    // Web views that follow the window are given the whole space right of
    // and below their position, in this same pass.
    for (auto& [name, view] : webviews) {
        if (view->window != entry.label || !view->auto_resize || !view->view) continue;
        // E.g. a 1000x700 allocation and a view at (200, 40) give it 800x660, at least 1x1.
        GtkAllocation child{px(view->bounds.x), px(view->bounds.y),
                            std::max(1, allocation.width - px(view->bounds.x)),
                            std::max(1, allocation.height - px(view->bounds.y))};
        gtk_widget_size_allocate(GTK_WIDGET(view->view.get()), &child);
    }
    Size now{static_cast<double>(allocation.width), static_cast<double>(allocation.height)};
    // Resized is delivered only when the content size really changed.
    if (now.width == entry.content.width && now.height == entry.content.height) return;
    entry.content = now;
    // Told after the allocation pass, so the handler may move web views.
    MainThread::post([this, label = entry.label] {
        // The window may have been destroyed before this task runs.
        if (find_window(label)) deliver(*this, label, WindowEvent::Resized);
    });
}

// A hook that handles CloseRequested keeps the window; otherwise only a non-closable window is
// kept, and FALSE lets GTK destroy it.
bool GtkPlatform::Impl::on_delete(WindowEntry& entry) {
    bool handled = hooks.window_event && hooks.window_event(entry.label, WindowEvent::CloseRequested);
    if (handled) return true;
    return !entry.spec.closable;
}

// Empty when the focus is not on one of this window's web views.
std::string GtkPlatform::Impl::focused_webview(const WindowEntry& entry) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(entry.window.get()));
    for (auto& [label, view] : webviews)
        if (view->window == entry.label && view->view && GTK_WIDGET(view->view.get()) == focus) return label;
    return {};
}

void GtkPlatform::Impl::on_focus_in(WindowEntry& entry) {
    // Focus clears the urgency set by request_window_attention.
    set_urgent(entry, false);
    // The window's handler focuses the view it holds for active, which is
    // not where the user left the keys when they last clicked another web
    // view (the shell page's address field over a service). The keyboard
    // focus goes back to the web view that held it when the window lost it:
    // the one clicked last, or focused last by the core while away.
    std::string window = entry.label;
    // Read before the event, because its handler moves the focus.
    std::string kept = focused_webview(entry);
    deliver(*this, window, WindowEvent::Focused);
    auto* view = find_webview(kept);
    // Looked up again: the handler may have closed the view or the window.
    auto* still = find_window(window);
    // The focus is moved back only when the handler left it elsewhere.
    if (view && still && view->window == window && focused_webview(*still) != kept)
        gtk_widget_grab_focus(GTK_WIDGET(view->view.get()));
}

void GtkPlatform::Impl::set_urgent(WindowEntry& entry, bool urgent) {
    gtk_window_set_urgency_hint(GTK_WINDOW(entry.window.get()), urgent);
}

// --- the seam's window operations, on the main thread ---------------------

bool GtkPlatform::window_exists(std::string_view window) {
    return impl_->main.call([&] { return impl_->find_window(window) != nullptr; });
}

Result<void> GtkPlatform::create_window(const WindowSpec& spec) {
    return impl_->main.call([&] { return impl_->create_window(spec); });
}

Result<void> GtkPlatform::show_window(std::string_view window) {
    return impl_->main.call([&]() -> Result<void> {
        auto* entry = TRY(impl_->require_window(window));
        gtk_widget_show(entry->window.get());
        return {};
    });
}

Result<void> GtkPlatform::hide_window(std::string_view window) {
    return impl_->main.call([&]() -> Result<void> {
        auto* entry = TRY(impl_->require_window(window));
        gtk_widget_hide(entry->window.get());
        return {};
    });
}

Result<void> GtkPlatform::focus_window(std::string_view window) {
    return impl_->main.call([&]() -> Result<void> {
        auto* entry = TRY(impl_->require_window(window));
        gtk_window_present(GTK_WINDOW(entry->window.get()));
        return {};
    });
}

Result<void> GtkPlatform::set_window_title(std::string_view window, const std::string& title) {
    return impl_->main.call([&]() -> Result<void> {
        auto* entry = TRY(impl_->require_window(window));
        gtk_window_set_title(GTK_WINDOW(entry->window.get()), title.c_str());
        return {};
    });
}

Result<void> GtkPlatform::close_window(std::string_view window) {
    return impl_->main.call([&]() -> Result<void> {
        auto* entry = TRY(impl_->require_window(window));
        gtk_widget_destroy(entry->window.get());  // "destroy" forgets the entry
        return {};
    });
}

Result<WindowState> GtkPlatform::window_state(std::string_view window) {
    return impl_->main.call([&]() -> Result<WindowState> {
        auto* entry = TRY(impl_->require_window(window));
        GtkWidget* widget = entry->window.get();
        WindowState state;
        state.visible = gtk_widget_get_visible(widget);
        state.focused = gtk_window_is_active(GTK_WINDOW(widget));
        // The minimized flag is read only once the window has a GDK window.
        if (GdkWindow* gdk = gtk_widget_get_window(widget))
            state.minimized = (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
        return state;
    });
}

Result<Size> GtkPlatform::window_inner_size(std::string_view window) {
    return impl_->main.call([&]() -> Result<Size> {
        auto* entry = TRY(impl_->require_window(window));
        double scale = gtk_widget_get_scale_factor(entry->window.get());
        // Content is in logical pixels, scaled to device pixels: 800x600 at scale 2 gives
        // 1600x1200.
        return Size{entry->content.width * scale, entry->content.height * scale};
    });
}

Result<double> GtkPlatform::window_scale_factor(std::string_view window) {
    return impl_->main.call([&]() -> Result<double> {
        auto* entry = TRY(impl_->require_window(window));
        // GTK 3 scale factors are whole numbers.
        return static_cast<double>(gtk_widget_get_scale_factor(entry->window.get()));
    });
}

Result<void> GtkPlatform::request_window_attention(std::string_view window, AttentionKind) {
    return impl_->main.call([&]() -> Result<void> {
        auto* entry = TRY(impl_->require_window(window));
        // The kind is not used; an active window needs no hint, and the hint is cleared on
        // focus-in.
        if (!gtk_window_is_active(GTK_WINDOW(entry->window.get()))) impl_->set_urgent(*entry, true);
        return {};
    });
}

}  // namespace quilmera
