/*
 * Creates and places the web views of web services in the main window. create_service_webview
 * builds each view's spec, with a data store id, page scripts and the callbacks from
 * callbacks_for, and parks the view off-screen until layout_service_webviews moves the active one
 * beside the sidebar. The callbacks report titles and addresses to the shell page, grant media
 * permissions, gate navigation and place downloads.
 */
#include "main/service_webviews.hpp"

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "common/home.hpp"
#include "context/app_url.hpp"
#include "main/activation.hpp"
#include "main/app.hpp"
#include "main/events.hpp"
#include "main/log_commands.hpp"
#include "main/page_links.hpp"
#include "main/page_scripts.hpp"
#include "main/outgoing_links.hpp"
#include "main/service_files.hpp"
#include "main/unread.hpp"
#include "main/web_addresses.hpp"
#include "main/web_url.hpp"

namespace quilmera {

namespace {

constexpr std::string_view kMainWindow = "main";
constexpr double kSidebarWidth = 72;
constexpr double kBrowserBarHeight = 40;

// One FNV-1a 64-bit pass over the id, starting from `basis`, written little-endian into
// out[at..at+7]; callers pass 0 or 8 for `at`, so the two passes fill all 16 bytes.
void fill_fnv(std::array<std::uint8_t, 16>& out, std::size_t at, std::uint64_t basis, std::string_view id) {
    std::uint64_t hash = basis;
    for (unsigned char byte : id) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    for (int i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(hash >> (8 * i));
}

// Copies the first 16 characters as bytes; the text must be at least 16 characters long, which
// both literals passed here are.
std::array<std::uint8_t, 16> ascii_id(std::string_view text) {
    std::array<std::uint8_t, 16> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(text[i]);
    return out;
}

// The callbacks of one service's web view, with what they were given at
// creation: the service's id and browser flag.
WebViewCallbacks callbacks_for(App& app, const Service& service) {
    WebViewCallbacks callbacks;
    std::string id = service.id;
    // Microphone, camera or both are granted without asking; every other kind gets the platform's
    // default.
    callbacks.on_permission_request = [](PermissionKind kind) {
        bool media = kind == PermissionKind::Microphone || kind == PermissionKind::Camera ||
                     kind == PermissionKind::MicrophoneAndCamera;
        return media ? PermissionDecision::Grant : PermissionDecision::Default;
    };
    // The service is looked up afresh on each title change, so a removed service is ignored and
    // the browser flag read is the list's current one.
    callbacks.on_title_changed = [&app, id](const std::string& title) {
        auto found = find_service(app, id);
        if (!found) return;
        if (found->browser) {
            (void)emit_json_to_shell(app, "page-title", json::array({id, title}));
            return;
        }
        if (found->kind == ServiceKind::Web) count_title_unread(app, *found, title);
    };
    callbacks.on_page_load = [&app, id](const std::string& url, PageLoadPhase) {
        (void)emit_json_to_shell(app, "page-url", json::array({id, url}));
    };
    // Chosen once at creation: a later change to the service's browser flag does not switch how
    // new windows are handled.
    if (service.browser) {
        // A browser keeps its links: each loads in the service's own view.
        callbacks.on_new_window = [&app, id](const std::string& url, bool) {
            (void)app.platform().navigate_webview(id, url);  // a missing web view just refuses
        };
    } else {
        // One PageLinks object is shared by both callbacks, so the user-action signal and the
        // new-window request reach the same state.
        auto links = std::make_shared<PageLinks>(app, id);
        callbacks.on_user_action = [links] { links->user_action(); };
        callbacks.on_new_window = [links](const std::string& url, bool user_gesture) {
            links->new_window(url, user_gesture);
        };
    }
    callbacks.on_download = [](const std::string& proposed, const std::string& url) {
        return download_destination(proposed, url, home_env());
    };
    callbacks.on_navigation = service_navigation_allowed;
    return callbacks;
}

// Loads the address in the service's web view and brings it forward.
bool open_inside(App& app, const std::string& label, const std::string& url) {
    Platform& platform = app.platform();
    if (!platform.webview_exists(label)) return false;
    (void)platform.navigate_webview(label, url);
    if (platform.window_exists(kMainWindow)) {
        (void)platform.show_window(kMainWindow);
        (void)platform.focus_window(kMainWindow);
    }
    activate_view(app, label);
    return true;
}

}  // namespace

bool service_navigation_allowed(const std::string& url) {
    // GLib's own reading of the scheme, lower-cased: an address it cannot
    // read, or that our parser cannot, is refused, since nobody can tell
    // whether it would open a file. The app's own pages never load in a
    // service's view.
    const char* scheme = g_uri_peek_scheme(url.c_str());
    if (!scheme || std::string_view(scheme) == "file" || std::string_view(scheme) == kAppScheme) return false;
    return parse_url(url).has_value();
}

std::array<std::uint8_t, 16> data_store_id(std::string_view service_id) {
    // Fixed ids are checked first, so these names never reach the hash and keep their stores
    // whatever the hash would give.
    if (service_id == "meet" || service_id == "gmail" || service_id == "agenda") return ascii_id("quilmera-goog-01");
    if (service_id == "whatsapp") return ascii_id("quilmera-wa-0001");
    std::array<std::uint8_t, 16> id{};
    fill_fnv(id, 0, 0xcbf29ce484222325ULL, service_id);
    fill_fnv(id, 8, 0x84222325cbf29ce4ULL, service_id);
    return id;
}

Result<void> create_service_webview(App& app, const Service& service) {
    Platform& platform = app.platform();
    // Checked before anything is built: without the main window, or with an unreadable address, no
    // view is created and the caller gets the short error text.
    if (!platform.window_exists(kMainWindow)) return Err{"fenêtre absente"};
    if (!parse_url(service.url)) return Err{"adresse invalide"};
    WebViewSpec spec;
    spec.window = std::string(kMainWindow);
    spec.label = service.id;
    spec.url = service.url;
    spec.user_agent = std::string(kServiceUserAgent);
    spec.data_store_id = data_store_id(service.id);
    spec.file_drop = false;
    spec.background_throttling = false;
    spec.init_scripts = service_page_scripts(app, service.id);
    spec.callbacks = callbacks_for(app, service);
    // Created far to the left of the window at 800 by 600 until layout_service_webviews gives it
    // its place.
    spec.bounds = Rect{-30000, 0, 800, 600};
    return platform.create_webview(spec);
}

void layout_service_webviews(App& app) {
    Platform& platform = app.platform();
    auto inner = platform.window_inner_size(kMainWindow);
    auto scale = platform.window_scale_factor(kMainWindow);
    // No size, no scale or a non-positive scale leaves every view where it is, which also avoids
    // dividing by zero.
    if (!inner || !scale || *scale <= 0) return;
    // Physical pixels divided by the scale: an inner size of 2400 by 1600 at scale 2 gives 1200 by
    // 800 logical.
    double width = inner->width / *scale;
    double height = inner->height / *scale;

    // The active id and the service list are copied under their own locks and released before any
    // platform call, so no lock is held while views move.
    std::string active;
    {
        std::lock_guard lock(app.state().active_mutex);
        active = app.state().active;
    }
    std::vector<Service> services;
    {
        std::lock_guard lock(app.state().services_mutex);
        services = app.state().services;
    }
    for (const auto& service : services) {
        if (service.kind != ServiceKind::Web || !platform.webview_exists(service.id)) continue;
        // A browser service leaves the top 40 pixels for the shell page's browser bar.
        double y = service.browser ? kBrowserBarHeight : 0;
        // With a width of 1200, the active view sits at x 72 with width 1128; every other view
        // sits at x -21200, a full window width plus 20000 to the left, so none shows on screen.
        double x = service.id == active ? kSidebarWidth : -(20000 + width);
        (void)platform.set_webview_bounds(
            service.id, Rect{x, y, std::max(width - kSidebarWidth, 1.0), std::max(height - y, 1.0)});
    }
}

void route_external_link(App& app, const std::string& address, std::string_view from_page) {
    auto url = admit_outgoing_link(address, LinkTarget::Desktop,
                                   [&](std::string_view line) { log_app_line(app, from_page, line); });
    // An address admit_outgoing_link refuses goes no further; its lines go to the log through the
    // callback above.
    if (!url) return;
    std::string href = url->href();
    if (is_web_address(*url)) {
        auto calendar = parse_url(kCalendarUrl);
        auto meet = parse_url(kMeetUrl);
        // When the view is missing, open_inside answers false and the link falls through to the
        // Chrome and desktop steps.
        if (calendar && url->host == calendar->host && open_inside(app, "agenda", href)) return;
        // A Meet address opens inside only with a path beyond "/": the bare home address goes on
        // to Chrome or the browser.
        if (meet && url->host == meet->host && url->path.size() > 1 && open_inside(app, "meet", href)) return;
        std::optional<std::string> profile;
        {
            std::lock_guard lock(app.state().services_mutex);
            // The first Chrome service in list order wins, even when its profile is empty.
            for (const auto& service : app.state().services)
                if (service.kind == ServiceKind::Chrome) {
                    profile = service.profile;
                    break;
                }
        }
        if (profile) {
            open_chrome_profile(app, *profile, href);
            return;
        }
    }
    (void)app.platform().system_tool({"open", href});
}

std::string download_destination(const std::string& proposed, const std::string& url,
                                 const std::optional<std::filesystem::path>& home) {
    // Without a home folder, the platform's proposed path is kept as it is.
    if (!home) return proposed;
    std::string name = std::filesystem::path(proposed).filename().string();
    if (name.empty()) {
        // Only an address with a hierarchical path ("blob:…" has none) has
        // a last segment.
        auto parsed = parse_url(url);
        if (parsed && parsed->path.starts_with('/')) name = parsed->path.substr(parsed->path.rfind('/') + 1);
    }
    // A name that would climb out of the folder is no file name.
    if (name.empty() || name == "." || name == "..") name = "telechargement";
    return (*home / "Downloads" / name).string();
}

void catch_up_shell_page(App& app) {
    std::vector<Service> services;
    {
        std::lock_guard lock(app.state().services_mutex);
        services = app.state().services;
    }
    Platform& platform = app.platform();
    for (const auto& service : services) {
        if (service.kind != ServiceKind::Web || !platform.webview_exists(service.id)) continue;
        // A view whose page has not started loading has no address yet: its
        // own load tells the shell page.
        if (auto url = platform.webview_url(service.id); url && !url->empty())
            (void)emit_json_to_shell(app, "page-url", json::array({service.id, *url}));
        // Only counts above zero are sent; a service with nothing unread gets no badge event here.
        if (auto count = unread_count(app, service.id); count > 0) (void)emit_badge(app, service.id, count);
    }
}

}  // namespace quilmera
