/*
 * Finds a Chrome top-level window on an X11 display and asks for it to be shown, raised and
 * focused, over an xcb connection of its own. raise_chrome_x11_window connects and wraps the
 * connection in Display, which keeps the first screen's root and turns xcb request/reply pairs
 * into plain values. It then walks top_levels front to back, keeps windows whose WM_CLASS and
 * title match, and hands the first match to activate. Reply and Connection free replies and close
 * the connection on every return path. session_x11_display only reads GDK's default display.
 */
#include "platform/gtk/window_raise.hpp"

#include <gdk/gdkx.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace quilmera {

namespace {

// Deleter for unique_ptr, so the connection closes however raise_chrome_x11_window returns.
struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

// Replies and errors of xcb are malloc'ed.
template <class T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

constexpr std::uint32_t kIconicState = 3;  // WM_STATE of a minimised window

class Display {
public:
    // Uses the root window of the first screen listed in the connection's setup.
    explicit Display(xcb_connection_t* c) : c_(c), root_(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root) {}

    xcb_window_t root() const { return root_; }

    xcb_atom_t atom(const char* name) {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    // A property's bytes; none when the window has no such property or is
    // gone (errors come back with the reply, nothing is fatal).
    std::optional<std::string> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, name, type, 0, 1 << 20), &error));
        // Taking ownership of the error frees it on every path, even when the reply itself is
        // present.
        Reply<xcb_generic_error_t> owned_error(error);
        // A type of NONE is how the server says the window has no such property.
        if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
        auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
        return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    }

    std::vector<xcb_window_t> windows(xcb_window_t window, xcb_atom_t name) {
        auto bytes = property(window, name, XCB_ATOM_WINDOW);
        std::vector<xcb_window_t> out;
        if (!bytes) return out;
        // Integer division drops any trailing partial entry: 12 bytes give 3 windows of 4 bytes
        // each. Copying bytes avoids reading the string's buffer as aligned 32-bit values.
        out.resize(bytes->size() / sizeof(xcb_window_t));
        std::copy_n(bytes->data(), out.size() * sizeof(xcb_window_t), reinterpret_cast<char*>(out.data()));
        return out;
    }

    std::vector<xcb_window_t> children(xcb_window_t window) {
        Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
        if (!reply) return {};
        auto* first = xcb_query_tree_children(reply.get());
        return std::vector<xcb_window_t>(first, first + xcb_query_tree_children_length(reply.get()));
    }

    bool mapped(xcb_window_t window) {
        Reply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
        // Viewable and unviewable both count as mapped; a missing reply counts as unmapped.
        return reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
    }

    xcb_connection_t* connection() const { return c_; }

private:
    xcb_connection_t* c_;
    xcb_window_t root_;
};

std::string lower(std::string text) {
    // Passing through unsigned char keeps tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Top-level application windows, front first: the window manager's list in
// stacking order when there is one, else the children of the root (no
// window manager runs), top of the stack first.
std::vector<xcb_window_t> top_levels(Display& display) {
    auto stacking = display.windows(display.root(), display.atom("_NET_CLIENT_LIST_STACKING"));
    if (stacking.empty()) stacking = display.windows(display.root(), display.atom("_NET_CLIENT_LIST"));
    if (stacking.empty()) stacking = display.children(display.root());
    // EWMH lists and query_tree both run bottom to top, so reversing puts the front window first.
    std::reverse(stacking.begin(), stacking.end());
    return stacking;
}

bool is_chrome(Display& display, xcb_window_t window) {
    // WM_CLASS: the instance name and the class name, each ending with NUL.
    auto wm_class = display.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    // "chrom" matches "chrome" and "chromium", in any case, in either the instance or the class
    // part.
    return wm_class && lower(*wm_class).find("chrom") != std::string::npos;
}

std::string window_name(Display& display, xcb_window_t window) {
    if (auto name = display.property(window, display.atom("_NET_WM_NAME"), display.atom("UTF8_STRING"))) return *name;
    // Falls back to the legacy WM_NAME of any type; with neither, the empty string only ends with
    // an empty suffix.
    return display.property(window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY).value_or("");
}

bool minimised(Display& display, xcb_window_t window) {
    xcb_atom_t wm_state = display.atom("WM_STATE");
    auto state = display.property(window, wm_state, wm_state);
    // The first 32-bit field of WM_STATE is the state; a shorter value is not read.
    if (state && state->size() >= 4) {
        std::uint32_t value = 0;
        std::copy_n(state->data(), 4, reinterpret_cast<char*>(&value));
        if (value == kIconicState) return true;
    }
    // A window that is not mapped is treated as minimised too, so activate maps it.
    return !display.mapped(window);
}

void activate(Display& display, xcb_window_t window) {
    xcb_connection_t* c = display.connection();
    // Mapping first brings back a window that a raise alone would leave hidden.
    if (minimised(display, window)) xcb_map_window(c, window);
    std::uint32_t above = XCB_STACK_MODE_ABOVE;
    // The window is raised directly and the window manager is also asked below, since either may
    // be the one that takes effect.
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // The window manager's activation: un-minimises, raises and focuses.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = display.atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;  // asked by a pager-like tool, on the user's behalf
    message.data.data32[1] = XCB_CURRENT_TIME;
    // EWMH client messages go to the root with both substructure masks so the window manager
    // receives them; propagate is 0.
    xcb_send_event(c, 0, display.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // A round trip: the requests have been handled when this returns.
    Reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace

std::optional<std::string> session_x11_display() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
    // Copied, since the name string belongs to GDK.
    return std::string(gdk_display_get_name(display));
}

Result<std::string> raise_chrome_x11_window(const std::string& display_name, std::string_view suffix) {
    Connection connection(xcb_connect(display_name.c_str(), nullptr));
    if (!connection || xcb_connection_has_error(connection.get()))
        return Err{fmt::format("affichage {} injoignable", display_name)};
    Display display(connection.get());
    for (xcb_window_t window : top_levels(display)) {
        // The suffix test is byte-wise and case-sensitive.
        if (!is_chrome(display, window) || !window_name(display, window).ends_with(suffix)) continue;
        activate(display, window);
        // "ok" after the first match only; later windows are not looked at.
        return std::string("ok");
    }
    return std::string("none");
}

}  // namespace quilmera
