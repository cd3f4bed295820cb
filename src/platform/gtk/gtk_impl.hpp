#pragma once
// The GTK side of GtkPlatform, shared by the files that implement it. All of
// it is touched on the main thread only, except the channel table and the
// notifier, which guard themselves.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/glib_ptr.hpp"
#include "platform/gtk/bridge_protocol.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/notifier.hpp"
#include "platform/gtk/platform_observer.hpp"
#include "platform/gtk/web_contexts.hpp"

namespace quilmera {

struct WindowEntry {
    GtkPlatform::Impl* owner = nullptr;
    std::string label;
    WindowSpec spec;
    GObjectPtr<GtkWidget> window;  // a GtkApplicationWindow
    GtkWidget* layout = nullptr;   // the GtkLayout holding the web views, owned by the window
    Size content;                  // logical size of the layout; the requested inner size until GTK allocates it
};

// What a web view is made of until it is made (see GtkPlatform::Impl::load).
struct ViewParts {
    GObjectPtr<WebKitUserContentManager> content;
    GObjectPtr<WebKitSettings> settings;
    std::optional<std::array<std::uint8_t, 16>> store;  // website data store
};

struct WebViewEntry {
    GtkPlatform::Impl* owner = nullptr;
    std::string label;
    std::string window;
    GObjectPtr<WebKitWebView> view;  // none while it waits to be made
    std::optional<ViewParts> parts;  // until then, its parts
    BridgeTokens tokens;
    // The address of the document the view last committed to, whose page
    // the bridge hears from (the view's own address moves on as soon as a
    // load starts, while the old document still runs).
    std::string committed_url;
    Rect bounds;
    bool auto_resize = false;
    WebViewCallbacks callbacks;
};

class GtkPlatform::Impl {
public:
    Impl();
    ~Impl();

    MainThread main;
    GtkHooks hooks;
    GObjectPtr<GtkApplication> app;
    std::function<Result<void>()> setup;
    bool activated = false;
    int exit_code = 0;
    std::optional<std::filesystem::path> data_dir;

    std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows;
    std::map<std::string, std::unique_ptr<WebViewEntry>, std::less<>> webviews;
    WebContexts contexts;
    ChannelTable channels;
    Notifier notifier;
    // The taskbar's count: a page may change it thousands of times a second,
    // and each signal wakes every listener on the bus, so one turn of the
    // main loop sends only the latest (set from any thread).
    struct {
        std::mutex mutex;
        std::optional<std::int64_t> latest;
        bool posted = false;  // a send is queued on the main loop
    } badge;
    GObjectPtr<GMenu> menubar;                    // the application's menu bar, filled anew at each change
    std::vector<std::string> menu_accel_actions;  // detailed action names given shortcuts
    // Outside pages wait until the first of our own pages has loaded, so
    // that the window shows its page first (start-up makes them together).
    // Their WebKit web views and web contexts wait too: making either starts
    // the network process of its website data store, a few hundred
    // milliseconds of processor time each, which would compete with the
    // app's page.
    bool app_page_loaded = false;
    std::vector<std::pair<std::string, std::string>> waiting_loads;  // web view, address
    guint waiting_timer = 0;  // the source that ends the wait: a timeout, then an idle

    // gtk_platform.cpp: the application's life.
    int run(std::function<Result<void>()> setup_hook);
    void on_startup();
    void on_activate();

    // gtk_windows.cpp
    WindowEntry* find_window(std::string_view label);
    Result<WindowEntry*> require_window(std::string_view label);
    Result<void> create_window(const WindowSpec& spec);
    void forget_window(WindowEntry& entry);
    void on_content_allocated(WindowEntry& entry, const GtkAllocation& allocation);
    bool on_delete(WindowEntry& entry);
    void on_focus_in(WindowEntry& entry);
    std::string focused_webview(const WindowEntry& entry);  // its label, empty when none has the focus
    void set_urgent(WindowEntry& entry, bool urgent);
    GtkWindow* active_window();

    // gtk_webviews.cpp
    WebViewEntry* find_webview(std::string_view label);
    Result<WebViewEntry*> require_webview(std::string_view label);
    WebViewEntry* entry_of(WebKitWebView* view);
    Result<void> create_webview(const WebViewSpec& spec);
    void forget_webview(std::string_view label);
    // The entry's WebKit web view, made now if it was waiting.
    WebKitWebView* view_of(WebViewEntry& entry);
    void place(WebViewEntry& entry);
    void evaluate(WebViewEntry& entry, const std::string& script);
    void load(WebViewEntry& entry, const std::string& url);
    void start_waiting_loads();
    void start_waiting_loads_when_idle();
    static gboolean end_wait(gpointer self);  // the source behind waiting_timer
    void on_download_started(WebKitDownload* download);

    // gtk_bridge.cpp
    void on_script_message(WebViewEntry& entry, JSCValue* value, WebKitScriptMessageReply* reply);
    void serve_app_request(WebKitURISchemeRequest* request);

    // app_menu.cpp
    void install_actions();
    Result<void> set_app_menu(const std::vector<MenuItem>& items);
    Result<void> popup_context_menu(WindowEntry& entry, const std::vector<MenuItem>& items);

    std::shared_ptr<GtkPlatformObserver> observer;  // none in the application as it ships
};

// A page's message as the engine holds it: its length in UTF-16 units and
// its first kMessageHeadLength characters, read without copying the rest
// (gtk_bridge.cpp). None when the message is not a text.
struct MessageHead {
    std::size_t length = 0;
    std::string text;
};
std::optional<MessageHead> read_message_head(JSCValue* value);

// Dialogs (dialogs.cpp).
void show_message_dialog(GtkWindow* parent, const DialogSpec& spec,
                         std::function<void(std::optional<std::string>)> on_answer);
// Answers the page's open-panel call: null when cancelled, a path, or a list
// of paths when `multiple` was asked.
void show_open_dialog(GtkWindow* parent, const json& args, std::function<void(Result<json>)> done);

// The taskbar count (launcher_badge.cpp).
void send_launcher_count(GtkApplication* app, std::optional<std::int64_t> count);

// Runs a planned system tool (system_tools.cpp); blocks for the awaited ones.
// `x11_display` names the X11 display of the session, none on another kind.
Result<ToolOutput> run_system_tool(const std::vector<std::string>& argv,
                                   const std::function<std::optional<std::string>()>& x11_display);

}  // namespace quilmera
