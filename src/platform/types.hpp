#pragma once
// Plain data passed across the platform seam.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quilmera {

struct Size {
    double width = 0;
    double height = 0;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

enum class AttentionKind { Informational, Critical };
enum class HistoryStep { Back, Forward };

// Events of a window that the core may act on; the platform drops the rest.
enum class WindowEvent { Resized, CloseRequested, Focused, FocusLost, Moved, Destroyed };

struct WindowSpec {
    std::string label;
    std::string title;
    Size inner_size;                   // logical units
    std::optional<Size> min_inner_size;
    bool center = false;
    bool always_on_top = false;
    bool resizable = true;
    bool closable = true;
    bool minimizable = true;
};

// What a window looks like to the user right now.
struct WindowState {
    bool visible = false;
    bool focused = false;
    bool minimized = false;
};

enum class PageLoadPhase { Started, Finished };
enum class PermissionKind { Microphone, Camera, MicrophoneAndCamera, Other };
enum class PermissionDecision { Default, Grant };

// What a web view's page does that its owner may answer. Called on the main
// thread; an empty function leaves the platform's default behaviour.
struct WebViewCallbacks {
    std::function<PermissionDecision(PermissionKind)> on_permission_request;
    std::function<void(const std::string& title)> on_title_changed;
    std::function<void(const std::string& url, PageLoadPhase)> on_page_load;
    // A click or key press of the user's reached the web view: a real input
    // event, never one that a page script makes.
    std::function<void()> on_user_action;
    // The page asked for a new window (window.open, target=_blank); the
    // platform always refuses it after this call. `user_gesture`: the engine
    // says the page asked while it handled an action of the user's (a
    // script may ask any number of times inside one such handler).
    std::function<void(const std::string& url, bool user_gesture)> on_new_window;
    // A download starts: given the destination the platform proposes (may be
    // empty) and the download's address, returns the file to write.
    std::function<std::string(const std::string& proposed, const std::string& url)> on_download;
    // A navigation of the top frame: false refuses it.
    std::function<bool(const std::string& url)> on_navigation;
};

struct WebViewSpec {
    std::string window;
    std::string label;
    std::string url;                   // app page ("index.html") or an address
    Rect bounds;                       // logical units, relative to the window
    bool auto_resize = false;          // follows the window's size
    std::string user_agent;            // empty: the engine's own
    std::optional<std::array<std::uint8_t, 16>> data_store_id;
    std::vector<std::string> init_scripts;  // top frame only, in order
    bool background_throttling = true;
    bool file_drop = true;             // the platform's own drop handling
    WebViewCallbacks callbacks;
};

struct MenuItem {
    enum class Kind { Item, Separator, Submenu, Predefined };
    Kind kind = Kind::Item;
    std::string id;                    // menu event id (Item)
    std::string text;
    std::string accelerator;
    std::string predefined;            // role of a Predefined item ("quit", "copy", ...)
    bool enabled = true;
    std::vector<MenuItem> children;    // Submenu
};

struct DialogSpec {
    std::string title;
    std::string message;
    std::string kind;                  // "info", "warning", "error"
    std::vector<std::string> buttons;  // custom button labels, in order
};

struct Notification {
    std::string title;
    std::string body;
    std::optional<std::string> sound;  // system sound name
};

struct ToolOutput {
    int exit_code = 0;
    std::string out;
    std::string err;
};

}  // namespace quilmera
