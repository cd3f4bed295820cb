#pragma once
// Plain X11 windows for GUI tests: a window manager on the virtual display,
// and top-level windows that stand for another application's (a browser's)
// windows, made and inspected through the X protocol.

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>

#include "common/glib_ptr.hpp"
#include "support/display.hpp"
#include "support/wait.hpp"

namespace quilmera::test {

// openbox on the display, until destroyed; ready once it manages windows.
class WindowManager {
public:
    WindowManager(const VirtualDisplay& display, const std::string& home);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    GObjectPtr<GSubprocess> process_;
};

// A connection to the display.
class X11Connection {
public:
    explicit X11Connection(const VirtualDisplay& display);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* get() const { return c_; }
    xcb_window_t root() const;
    xcb_atom_t atom(const char* name) const;
    // The window _NET_ACTIVE_WINDOW names (0 when none).
    xcb_window_t active_window() const;
    bool viewable(xcb_window_t window) const;
    // The viewable windows that `match` accepts, each level of the window
    // tree before the next and, within a level, bottom to top (the order in
    // which xdotool's search lists them).
    std::vector<xcb_window_t> viewable_windows(const std::function<bool(xcb_window_t)>& match) const;
    // _NET_WM_PID (0 when unset), _NET_WM_NAME or else WM_NAME, and the size.
    std::uint32_t pid_of(xcb_window_t window) const;
    std::string name_of(xcb_window_t window) const;
    std::pair<int, int> size_of(xcb_window_t window) const;

    // Gives each keysym that no key of the keyboard map carries a free
    // keycode of its own, for the life of the display. Typing a character
    // the map lacks, xdotool binds a spare key for the press alone and
    // unbinds it right after; a loaded application reads the map once the
    // key is gone and loses the character. False when no keycode is free.
    bool bind_keysyms(const std::vector<xcb_keysym_t>& keysyms) const;

private:
    xcb_connection_t* c_ = nullptr;
};

// A top-level window with a class (WM_CLASS) and a UTF-8 name, shown.
class ClientWindow {
public:
    ClientWindow(const X11Connection& x, const std::string& wm_class, const std::string& name);
    ~ClientWindow();
    ClientWindow(const ClientWindow&) = delete;
    ClientWindow& operator=(const ClientWindow&) = delete;

    xcb_window_t id() const { return id_; }
    // Asks the window manager to minimise it, and waits until it is hidden.
    bool iconify();
    // Without a window manager: taken off the screen.
    void unmap();
    bool viewable() const { return x_.viewable(id_); }

private:
    const X11Connection& x_;
    xcb_window_t id_ = 0;
};

}  // namespace quilmera::test
