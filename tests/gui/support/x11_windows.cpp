/*
 * Talks to the X server through XCB for GUI tests. It starts openbox and waits until openbox
 * advertises itself on the root window, reads window properties and walks the window tree, adds
 * keyboard mappings, and makes, iconifies and unmaps plain top-level windows. Each request is
 * paired with its reply in the same call, and Reply frees that reply with free(). Calls that
 * change the server's state end with sync, so the change has been handled before they return.
 * ClientWindow keeps a reference to an X11Connection, so the connection must outlive every window
 * made on it.
 */
#include "support/x11_windows.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

namespace quilmera::test {

namespace {

template <class T>
struct FreeDeleter {
    // XCB hands back replies allocated with malloc, so they are released with free().
    void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

void set_text(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const std::string& text) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, 8, static_cast<std::uint32_t>(text.size()),
                        text.data());
}

// GetInputFocus needs a reply, and the server handles requests in order, so once the reply arrives
// every earlier request has been processed.
void sync(xcb_connection_t* c) { Reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

}  // namespace

WindowManager::WindowManager(const VirtualDisplay& display, const std::string& home) {
    auto launcher = GObjectPtr<GSubprocessLauncher>::adopt(
        g_subprocess_launcher_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
    g_subprocess_launcher_setenv(launcher.get(), "DISPLAY", display.name().c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher.get(), "HOME", home.c_str(), TRUE);
    GError* error = nullptr;
    process_ = GObjectPtr<GSubprocess>::adopt(g_subprocess_launcher_spawn(launcher.get(), &error, "openbox", nullptr));
    if (!process_) {
        std::string text = gerror_text(error);
        g_clear_error(&error);
        throw std::runtime_error("openbox : " + text);
    }
    X11Connection x(display);
    // A running EWMH window manager sets this property on the root; a non-empty value is the sign
    // that it is ready.
    xcb_atom_t check = x.atom("_NET_SUPPORTING_WM_CHECK");
    bool ready = eventually([&] {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            x.get(), xcb_get_property(x.get(), 0, x.root(), check, XCB_ATOM_WINDOW, 0, 1), nullptr));
        return reply && xcb_get_property_value_length(reply.get()) > 0;
    });
    if (!ready) throw std::runtime_error("openbox ne gère pas l’écran");
}

WindowManager::~WindowManager() {
    // Kills openbox and then waits for it, so no child process is left behind.
    g_subprocess_force_exit(process_.get());
    g_subprocess_wait(process_.get(), nullptr, nullptr);
}

X11Connection::X11Connection(const VirtualDisplay& display) : c_(xcb_connect(display.name().c_str(), nullptr)) {
    if (xcb_connection_has_error(c_)) throw std::runtime_error("connexion X impossible");
}

X11Connection::~X11Connection() { xcb_disconnect(c_); }

xcb_window_t X11Connection::root() const { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }

xcb_atom_t X11Connection::atom(const char* name) const {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    // XCB_ATOM_NONE when the server sent no reply.
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

xcb_window_t X11Connection::active_window() const {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root(), atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr));
    // A window id takes 4 bytes; an unset or shorter value counts as no active window.
    if (!reply || xcb_get_property_value_length(reply.get()) < 4) return 0;
    return *static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
}

bool X11Connection::viewable(xcb_window_t window) const {
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::vector<xcb_window_t> X11Connection::viewable_windows(const std::function<bool(xcb_window_t)>& match) const {
    std::vector<xcb_window_t> found;
    // Tests all the children of one parent, in the order query_tree lists them (bottom to top in
    // stacking order), and only then searches each child's subtree in turn.
    std::function<void(xcb_window_t)> search = [&](xcb_window_t parent) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr));
        if (!tree) return;  // gone meanwhile
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i)
            if (viewable(children[i]) && match(children[i])) found.push_back(children[i]);
        for (int i = 0; i < count; ++i) search(children[i]);
    };
    search(root());
    return found;
}

std::uint32_t X11Connection::pid_of(xcb_window_t window) const {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!reply || xcb_get_property_value_length(reply.get()) < 4) return 0;
    return *static_cast<std::uint32_t*>(xcb_get_property_value(reply.get()));
}

std::string X11Connection::name_of(xcb_window_t window) const {
    // _NET_WM_NAME first, WM_NAME as a fallback; the length is in 32-bit units, so at most 16 KiB
    // is read.
    for (xcb_atom_t property : {atom("_NET_WM_NAME"), static_cast<xcb_atom_t>(XCB_ATOM_WM_NAME)}) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr));
        if (reply && xcb_get_property_value_length(reply.get()) > 0)
            return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                               static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    }
    return "";
}

std::pair<int, int> X11Connection::size_of(xcb_window_t window) const {
    Reply<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
    // (0, 0) when the window is gone.
    return reply ? std::make_pair(int{reply->width}, int{reply->height}) : std::make_pair(0, 0);
}

bool X11Connection::bind_keysyms(const std::vector<xcb_keysym_t>& keysyms) const {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    // Example: keycodes 8 to 255 give count = 248.
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, static_cast<xcb_keycode_t>(first), static_cast<std::uint8_t>(count)), nullptr));
    if (!map) return false;
    const int per_key = map->keysyms_per_keycode;
    std::vector<xcb_keysym_t> syms(xcb_get_keyboard_mapping_keysyms(map.get()),
                                   xcb_get_keyboard_mapping_keysyms(map.get()) + count * per_key);
    auto carried = [&](xcb_keysym_t keysym) { return std::find(syms.begin(), syms.end(), keysym) != syms.end(); };
    for (xcb_keysym_t keysym : keysyms) {
        if (carried(keysym)) continue;
        // A keycode is free when its whole row is zero (NoSymbol).
        int free = 0;
        while (free < count && std::any_of(syms.begin() + free * per_key, syms.begin() + (free + 1) * per_key,
                                           [](xcb_keysym_t s) { return s != 0; }))
            ++free;
        // Keysyms bound earlier in this loop stay bound when this returns false.
        if (free == count) return false;
        // Puts the keysym alone on that single keycode; the local row is updated so the next
        // keysym finds another free keycode, and a repeated keysym is skipped by carried.
        xcb_change_keyboard_mapping(c_, 1, static_cast<xcb_keycode_t>(first + free), 1, &keysym);
        syms[static_cast<std::size_t>(free * per_key)] = keysym;
    }
    // The new mapping must be on the server before xdotool types with it.
    sync(c_);
    return true;
}

ClientWindow::ClientWindow(const X11Connection& x, const std::string& wm_class, const std::string& name) : x_(x) {
    xcb_connection_t* c = x.get();
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    id_ = xcb_generate_id(c);
    // 400×300 at (100, 100) with no border; it stays hidden until mapped below.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id_, screen->root, 100, 100, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    // WM_CLASS: instance and class, each ending with NUL.
    set_text(c, id_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wm_class + '\0' + wm_class + '\0');
    set_text(c, id_, x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING"), name);
    // A window manager that is still starting may drop the request to show
    // it: asked again until it shows.
    eventually([&] {
        xcb_map_window(c, id_);
        sync(c);
        return viewable();
    });
}

ClientWindow::~ClientWindow() {
    // The sync makes sure the window is gone by the time the destructor returns.
    xcb_destroy_window(x_.get(), id_);
    sync(x_.get());
}

bool ClientWindow::iconify() {
    // ICCCM: WM_CHANGE_STATE with IconicState, sent to the root.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id_;
    message.type = x_.atom("WM_CHANGE_STATE");
    message.data.data32[0] = 3;
    // Sent to the root with the substructure masks, so that the window manager, which redirects
    // the root's substructure, receives the request.
    xcb_send_event(x_.get(), 0, x_.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    sync(x_.get());
    // The result is whether the window became hidden within eventually's wait.
    return eventually([&] { return !viewable(); });
}

void ClientWindow::unmap() {
    // With no window manager, unmapping hides the window straight away.
    xcb_unmap_window(x_.get(), id_);
    sync(x_.get());
}

}  // namespace quilmera::test
