// Child web views: one WebKitWebView per label, with its own user content
// manager (so the bridge knows who posted), the page-API script carrying
// its token, the owner's init scripts and the page callbacks.

#include <cmath>

#include <fmt/format.h>

#include "common/web_log.hpp"
#include "context/app_url.hpp"
#include "context/page_api.hpp"
#include "context/page_message_limits.hpp"
#include "platform/gtk/gtk_impl.hpp"

namespace quilmera {

namespace {

// Rounds a logical coordinate to the nearest whole pixel, halves away from zero: 10.5 gives 11 and
// -0.5 gives -1.
int px(double logical) { return static_cast<int>(std::lround(logical)); }

bool has_scheme(const std::string& url) { return g_uri_peek_scheme(url.c_str()) != nullptr; }

// A view with no address yet gives null from WebKit; it becomes an empty string so callers can
// store and compare it without a null check.
std::string uri_of(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri ? uri : "";
}

// Which top-level documents a script is injected into: All has no filter, AppOnly takes the app's
// own scheme, HttpsOnly takes https, and Others takes any document matching neither, such as http.
enum class Documents { All, AppOnly, HttpsOnly, Others };

// `world`: the script world it runs in, none for the page's own.
void add_top_frame_script(WebKitUserContentManager* manager, const std::string& source,
                          Documents documents = Documents::All, const char* world = nullptr) {
    // WebKit's URL patterns for every address of the app's own scheme, and
    // for every https address.
    const std::string app_pages = std::string(kAppScheme) + "://*/*";
    // WebKit's allow and block lists are null-terminated arrays of patterns; app_pages stays alive
    // until the script has been made from them.
    const char* const app[] = {app_pages.c_str(), nullptr};
    const char* const https[] = {"https://*/*", nullptr};
    const char* const app_and_https[] = {app_pages.c_str(), "https://*/*", nullptr};
    // No allow list means every document is allowed, so Others reaches whatever its block list
    // leaves: anything but the app's scheme and https.
    const char* const* allow = documents == Documents::AppOnly ? app : documents == Documents::HttpsOnly ? https : nullptr;
    const char* const* block = documents == Documents::Others ? app_and_https : nullptr;
    // Top frame only, at document start, so the script is in place before the document's own
    // scripts run.
    const auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    const auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
    // With a world name the script runs in that separate script world, apart from the page's own
    // globals.
    WebKitUserScript* script = world ? webkit_user_script_new_for_world(source.c_str(), frames, time, world, allow, block)
                                     : webkit_user_script_new(source.c_str(), frames, time, allow, block);
    webkit_user_content_manager_add_script(manager, script);
    // The manager holds its own reference to the script once added, so this one is dropped at
    // once.
    webkit_user_script_unref(script);
}

// Signal data is the WebViewEntry pointer given at connect time; forget_webview disconnects every
// handler by that pointer before the entry is freed.
WebViewEntry* entry_from(gpointer data) { return static_cast<WebViewEntry*>(data); }

// Turns WebKit's load events into the entry's committed address, the owner's notifications and the
// page's load callback.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* entry = entry_from(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
        // A new document: the channels of the previous one are gone, and
        // its calls come from this address.
        entry->committed_url = uri_of(view);
        entry->owner->channels.drop_webview(entry->label);
        return;
    }
    // Redirects stop here: only a start or a finish reaches the observer and the page callback.
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
    std::string url = uri_of(view);
    // The first app page to finish ends the wait for the non-app loads that load() queued; the
    // call does nothing once they have started.
    if (event == WEBKIT_LOAD_FINISHED && is_app_url(url)) entry->owner->start_waiting_loads_when_idle();
    // The observer hears of the finish before the page's own callback does.
    if (event == WEBKIT_LOAD_FINISHED && entry->owner->observer) entry->owner->observer->load_finished(entry->label, url);
    if (entry->callbacks.on_page_load)
        entry->callbacks.on_page_load(url, event == WEBKIT_LOAD_STARTED ? PageLoadPhase::Started : PageLoadPhase::Finished);
}

// Bound to notify::title; a page without a title is reported with an empty string.
void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* entry = entry_from(data);
    const char* title = webkit_web_view_get_title(view);
    if (entry->callbacks.on_title_changed) entry->callbacks.on_title_changed(title ? title : "");
}

// Shared by the new-window policy and the "create" signal; a missing or empty address is not
// reported, and the user-gesture flag lets the callback tell whether the user asked for it.
void report_new_window(WebViewEntry& entry, WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri && *uri && entry.callbacks.on_new_window)
        entry.callbacks.on_new_window(uri, webkit_navigation_action_is_user_gesture(action));
}

// Input from the user (the display server's events, which a page script
// cannot make), seen before the engine handles it: a press, not its
// release, and not the extra press of a double click.
gboolean on_user_input(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* entry = entry_from(data);
    GdkEventType type = gdk_event_get_event_type(event);
    if ((type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS || type == GDK_TOUCH_BEGIN) &&
        entry->callbacks.on_user_action)
        entry->callbacks.on_user_action();
    return FALSE;  // the engine handles it as ever
}

// Returning TRUE means this handler has decided (ignored or downloaded); FALSE leaves the decision
// to WebKit's default.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* entry = entry_from(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            // Only a callback that returns false refuses a navigation; with no callback, or no
            // address, every navigation goes ahead. The observer is told after the navigation is
            // ignored.
            if (uri && entry->callbacks.on_navigation && !entry->callbacks.on_navigation(uri)) {
                webkit_policy_decision_ignore(decision);
                if (entry->owner->observer) entry->owner->observer->navigation_refused(entry->label, uri);
                return TRUE;
            }
            return FALSE;
        }
        // A request for a new window is reported to the callback and then ignored, so no new view
        // is made for it.
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            report_new_window(*entry, action);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // Only the main resource of the main frame can become a download; subresources and shown
        // types fall to the default, e.g. a top-level response served as application/zip is saved.
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            // What the page cannot show is saved instead of being dropped.
            if (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
                !webkit_response_policy_decision_is_mime_type_supported(response)) {
                webkit_policy_decision_download(decision);
                return TRUE;
            }
            return FALSE;
        }
    }
    // Any other decision type is left to WebKit.
    return FALSE;
}

// Returning null from "create" tells WebKit that no new web view is made; the address still
// reaches the new-window callback.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    report_new_window(*entry_from(data), action);
    return nullptr;  // never a new window
}

// Without a callback, and for any answer but Grant, it returns FALSE and the request is left to
// WebKit's default handling rather than refused here.
gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    auto* entry = entry_from(data);
    if (!entry->callbacks.on_permission_request) return FALSE;
    PermissionKind kind = PermissionKind::Other;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        bool audio = webkit_user_media_permission_is_for_audio_device(media);
        bool video = webkit_user_media_permission_is_for_video_device(media);
        // A media request for both devices is MicrophoneAndCamera; one for neither, and every
        // non-media request such as geolocation, stays Other.
        kind = audio && video ? PermissionKind::MicrophoneAndCamera
               : video        ? PermissionKind::Camera
               : audio        ? PermissionKind::Microphone
                              : PermissionKind::Other;
    }
    if (entry->callbacks.on_permission_request(kind) != PermissionDecision::Grant) return FALSE;
    webkit_permission_request_allow(request);
    return TRUE;
}

// Logs, in French, the label of the view whose web process ended and whether it crashed or ran out
// of memory.
void on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "plantage" : "mémoire épuisée";
    web_log("app", fmt::format("page de {} arrêtée ({})", entry_from(data)->label, why));
}

// Every message posted to the bridge handler goes to the owner with the entry that tells which
// view sent it; returning TRUE tells WebKit this handler has taken the reply.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* entry = entry_from(data);
    entry->owner->on_script_message(*entry, value, reply);
    return TRUE;
}

}  // namespace

// Null when no view has that label; the lookup takes a string_view without building a string.
WebViewEntry* GtkPlatform::Impl::find_webview(std::string_view label) {
    auto it = webviews.find(label);
    return it == webviews.end() ? nullptr : it->second.get();
}

// Same lookup, but a missing label becomes an error naming it.
Result<WebViewEntry*> GtkPlatform::Impl::require_webview(std::string_view label) {
    if (auto* entry = find_webview(label)) return entry;
    return Err{fmt::format("webview not found: {}", label)};
}

// Linear scan over views already made; an entry still waiting for its view never matches.
WebViewEntry* GtkPlatform::Impl::entry_of(WebKitWebView* view) {
    for (auto& [label, entry] : webviews)
        if (entry->view.get() == view) return entry.get();
    return nullptr;
}

// Checks the window and the label, then builds the entry, its tokens, content manager and
// settings; the web view itself is made later by view_of, when load() no longer needs to wait.
Result<void> GtkPlatform::Impl::create_webview(const WebViewSpec& spec) {
    TRY(require_window(spec.window));
    if (find_webview(spec.label)) return Err{fmt::format("a webview with label `{}` already exists", spec.label)};
    // A URL without a scheme names an app page, e.g. "index.html" goes through app_page_url.
    std::string url = has_scheme(spec.url) ? spec.url : app_page_url(spec.url);

    auto entry = std::make_unique<WebViewEntry>();
    entry->owner = this;
    entry->label = spec.label;
    entry->window = spec.window;
    entry->bounds = spec.bounds;
    entry->auto_resize = spec.auto_resize;
    entry->callbacks = spec.callbacks;
    // One token per kind of document; if any token fails the error returns before the entry is
    // stored, so nothing is left registered.
    entry->tokens = BridgeTokens{TRY(make_bridge_token()), TRY(make_bridge_token()), TRY(make_bridge_token())};

    auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The observer's first scripts come before every other script, in the page's own world and for
    // every document.
    if (observer)
        for (const auto& script : observer->first_scripts()) add_top_frame_script(content.get(), script);
    // The message handler and the relay that alone posts to it live in a
    // world of their own: no frame and no script of the page can post, or
    // flood the main loop with texts WebKit copies here before anyone reads
    // them. Each kind of document gets the relay with its own token (the one
    // of the app's own capabilities never enters a remote document, and an
    // http document cannot pass for the https one its view is loading) and
    // its own largest message.
    const std::string world(kBridgeWorldName);
    const std::pair<Documents, const std::string*> kinds[] = {
        {Documents::AppOnly, &entry->tokens.local},
        {Documents::HttpsOnly, &entry->tokens.remote},
        {Documents::Others, &entry->tokens.other},
    };
    // Each relay gets the token of its kind; page_message_limit gets true only for the https
    // relay.
    for (const auto& [documents, token] : kinds)
        add_top_frame_script(content.get(),
                             relay_script(*token, page_message_limit(spec.label, documents == Documents::HttpsOnly)),
                             documents, world.c_str());
    // The page-API and init scripts run in the page's own world, in every top-level document.
    for (const auto& script : hooks.page_api_scripts) add_top_frame_script(content.get(), script);
    for (const auto& script : spec.init_scripts) add_top_frame_script(content.get(), script);
    std::string handler(kBridgeHandlerName);
    // Registered only in the bridge world, so only scripts of that world can post to it; the
    // signal is connected per entry so on_bridge_message knows the sender.
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), handler.c_str(),
                                                                           world.c_str());
    g_signal_connect(content.get(), ("script-message-with-reply-received::" + handler).c_str(),
                     G_CALLBACK(on_bridge_message), entry.get());

    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    // An empty user agent keeps WebKit's own.
    if (!spec.user_agent.empty()) webkit_settings_set_user_agent(settings.get(), spec.user_agent.c_str());
    // Media streams and WebRTC are on for every view; access to devices still goes through
    // on_permission.
    webkit_settings_set_enable_media_stream(settings.get(), TRUE);
    webkit_settings_set_enable_webrtc(settings.get(), TRUE);

    // The parts wait here until view_of consumes them to make the view.
    entry->parts = ViewParts{std::move(content), std::move(settings), spec.data_store_id};
    // The pointer stays valid after the move, since the map holds the same unique_ptr.
    WebViewEntry* raw = entry.get();
    webviews[spec.label] = std::move(entry);
    // Loaded only after the entry is in the map, because waiting loads are found again by label.
    load(*raw, url);
    return {};
}

// Makes the view on first need and returns the same one afterwards; until then entry.parts must
// hold the content manager, settings and store.
WebKitWebView* GtkPlatform::Impl::view_of(WebViewEntry& entry) {
    if (entry.view) return entry.view.get();
    ViewParts parts = std::move(*entry.parts);
    entry.parts.reset();
    // Made here, its context's network process starts here too.
    WebKitWebContext* context = contexts.for_store(parts.store, data_dir);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", parts.content.get(), "settings",
                                              parts.settings.get(), nullptr));
    // A new widget has a floating reference; sinking it gives the entry one strong reference, and
    // the layout takes its own when the view is put.
    entry.view = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));

    // Every handler gets &entry as data, which is what forget_webview disconnects them by.
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &entry);
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title), &entry);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &entry);
    g_signal_connect(view, "create", G_CALLBACK(on_create), &entry);
    // GTK 3 press events, caught on the view itself so on_user_input sees them before the engine.
    for (const char* input : {"button-press-event", "key-press-event", "touch-event"})
        g_signal_connect(view, input, G_CALLBACK(on_user_input), &entry);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), &entry);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_gone), &entry);

    // If the window is gone the view is made but never put in a layout; place then does nothing
    // either.
    if (auto* window = find_window(entry.window))
        gtk_layout_put(GTK_LAYOUT(window->layout), GTK_WIDGET(view), px(entry.bounds.x), px(entry.bounds.y));
    place(entry);
    return view;
}

// Disconnects handlers from the view and its content manager, or from the waiting content manager,
// so no signal reaches the freed entry; the widget itself is left to the caller. A queued load for
// the label stays queued and is skipped later.
void GtkPlatform::Impl::forget_webview(std::string_view label) {
    auto it = webviews.find(label);
    if (it == webviews.end()) return;
    WebViewEntry& entry = *it->second;
    if (entry.view) {
        g_signal_handlers_disconnect_by_data(entry.view.get(), &entry);
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(entry.view.get()), &entry);
    } else {
        g_signal_handlers_disconnect_by_data(entry.parts->content.get(), &entry);
    }
    channels.drop_webview(entry.label);
    webviews.erase(it);
}

void GtkPlatform::Impl::place(WebViewEntry& entry) {
    auto* window = find_window(entry.window);
    // Bounds set before the view exists are kept in the entry and applied when view_of puts the
    // view.
    if (!window || !entry.view) return;  // one still to be made is placed when it is
    GtkWidget* widget = GTK_WIDGET(entry.view.get());
    int width = px(entry.bounds.width), height = px(entry.bounds.height);
    // A view that follows the window gets the room right of and below its position: content
    // 800x600 with x=200, y=50 gives 600x550.
    if (entry.auto_resize) {
        width = px(window->content.width - entry.bounds.x);
        height = px(window->content.height - entry.bounds.y);
    }
    gtk_layout_move(GTK_LAYOUT(window->layout), widget, px(entry.bounds.x), px(entry.bounds.y));
    // Sizes are held to at least 1 pixel, so a view past the window's edge still gets a valid
    // request.
    gtk_widget_set_size_request(widget, std::max(1, width), std::max(1, height));
}

void GtkPlatform::Impl::load(WebViewEntry& entry, const std::string& url) {
    // Any earlier queued load for this view is dropped first, so the last URL asked for wins.
    std::erase_if(waiting_loads, [&](const auto& w) { return w.first == entry.label; });
    // Until an app page has loaded, non-app URLs are queued and their views not even made; app
    // URLs load at once.
    if (!app_page_loaded && !is_app_url(url)) {
        if (!waiting_timer) {
            // Never wait for long: the app's page may fail to load.
            waiting_timer = g_timeout_add_seconds(3, end_wait, this);
        }
        waiting_loads.emplace_back(entry.label, url);
        return;
    }
    WebKitWebView* view = view_of(entry);
    // GTK 3 widgets start hidden, and gtk_layout_put does not show them.
    gtk_widget_show(GTK_WIDGET(view));
    webkit_web_view_load_uri(view, url.c_str());
}

// Callback for both the timer and the idle source: the id is cleared first because returning
// G_SOURCE_REMOVE destroys the source, so start_waiting_loads must not remove it too.
gboolean GtkPlatform::Impl::end_wait(gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    impl->waiting_timer = 0;
    impl->start_waiting_loads();
    return G_SOURCE_REMOVE;
}

// Swaps a pending 3-second timer for an idle source, so the queued loads start as soon as the main
// loop is free.
void GtkPlatform::Impl::start_waiting_loads_when_idle() {
    if (app_page_loaded) return;
    // Making and loading the waiting web views holds the main thread for a
    // while: the page that has just loaded is drawn first.
    if (waiting_timer) g_source_remove(waiting_timer);
    waiting_timer = g_idle_add(end_wait, this);
}

void GtkPlatform::Impl::start_waiting_loads() {
    // Set before the loop, so the load() calls below no longer queue.
    app_page_loaded = true;
    if (waiting_timer) g_source_remove(std::exchange(waiting_timer, 0));
    // Moved out first because load() erases from waiting_loads while the loop walks the queue;
    // clear() leaves the moved-from vector empty. Views closed meanwhile are not found and are
    // skipped.
    auto waiting = std::move(waiting_loads);
    waiting_loads.clear();
    for (const auto& [label, url] : waiting)
        if (auto* entry = find_webview(label)) load(*entry, url);
}

// No result callback: the script's outcome is not reported. A view still waiting is made here,
// outside the queue.
void GtkPlatform::Impl::evaluate(WebViewEntry& entry, const std::string& script) {
    webkit_web_view_evaluate_javascript(view_of(entry), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void GtkPlatform::Impl::on_download_started(WebKitDownload* download) {
    // Downloads from views not in the map, or without a download callback, keep WebKit's own
    // handling.
    WebViewEntry* entry = entry_of(webkit_download_get_web_view(download));
    if (!entry || !entry->callbacks.on_download) return;
    // The callbacks are copied, so the web view may go while the download runs.
    auto choose = std::make_unique<WebViewCallbacks>(entry->callbacks);
    g_signal_connect_data(
        download, "decide-destination",
        G_CALLBACK(+[](WebKitDownload* d, const char* suggested, gpointer data) -> gboolean {
            auto* callbacks = static_cast<WebViewCallbacks*>(data);
            std::string proposed;
            // The proposed path is the download folder, or the home folder when there is none,
            // joined with WebKit's suggested name, e.g. "report.pdf"; it stays empty without a
            // suggestion.
            if (suggested && *suggested) {
                const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
                proposed = (std::filesystem::path(folder ? folder : g_get_home_dir()) / suggested).string();
            }
            WebKitURIRequest* request = webkit_download_get_request(d);
            const char* uri = request ? webkit_uri_request_get_uri(request) : "";
            std::string destination = callbacks->on_download(proposed, uri ? uri : "");
            // An empty answer returns FALSE, leaving the destination to WebKit.
            if (destination.empty()) return FALSE;
            std::error_code ignored;  // a missing folder would fail the download
            std::filesystem::create_directories(std::filesystem::path(destination).parent_path(), ignored);
            // WebKit wants a file URI; g_filename_to_uri fails for a relative path, and the
            // download then keeps WebKit's destination.
            GCharPtr as_uri(g_filename_to_uri(destination.c_str(), nullptr, nullptr));
            if (!as_uri) return FALSE;
            webkit_download_set_destination(d, as_uri.get());
            return TRUE;
        }),
        choose.release(), [](gpointer data, GClosure*) { delete static_cast<WebViewCallbacks*>(data); },
        static_cast<GConnectFlags>(0));
}

// --- the seam's web-view operations, on the main thread -------------------

bool GtkPlatform::webview_exists(std::string_view webview) {
    // Each public operation runs its work through main.call, so the maps and GTK are touched only
    // on the main thread.
    return impl_->main.call([&] { return impl_->find_webview(webview) != nullptr; });
}

Result<void> GtkPlatform::create_webview(const WebViewSpec& spec) {
    return impl_->main.call([&] { return impl_->create_webview(spec); });
}

Result<void> GtkPlatform::close_webview(std::string_view webview) {
    return impl_->main.call([&]() -> Result<void> {
        auto* entry = TRY(impl_->require_webview(webview));
        // One still to be made has nothing to destroy.
        GObjectPtr<WebKitWebView> view;
        // The extra reference keeps the widget alive past forget_webview, which frees the entry
        // and its reference; destroying it then removes it from its layout.
        if (entry->view) view = GObjectPtr<WebKitWebView>::ref(entry->view.get());
        impl_->forget_webview(webview);
        if (view) gtk_widget_destroy(GTK_WIDGET(view.get()));
        return {};
    });
}

Result<void> GtkPlatform::set_webview_bounds(std::string_view webview, const Rect& logical) {
    return impl_->main.call([&]() -> Result<void> {
        auto* entry = TRY(impl_->require_webview(webview));
        // Bounds are stored even for a view not yet made; place applies them only once it exists.
        entry->bounds = logical;
        impl_->place(*entry);
        return {};
    });
}

Result<void> GtkPlatform::focus_webview(std::string_view webview) {
    return impl_->main.call([&]() -> Result<void> {
        auto* entry = TRY(impl_->require_webview(webview));
        // Focus, reload and history make a waiting view on the spot.
        gtk_widget_grab_focus(GTK_WIDGET(impl_->view_of(*entry)));
        return {};
    });
}

Result<void> GtkPlatform::navigate_webview(std::string_view webview, const std::string& url) {
    return impl_->main.call([&]() -> Result<void> {
        auto* entry = TRY(impl_->require_webview(webview));
        // Same scheme rule as create_webview; load replaces any URL still queued for this view.
        impl_->load(*entry, has_scheme(url) ? url : app_page_url(url));
        return {};
    });
}

Result<void> GtkPlatform::reload_webview(std::string_view webview) {
    return impl_->main.call([&]() -> Result<void> {
        auto* entry = TRY(impl_->require_webview(webview));
        webkit_web_view_reload(impl_->view_of(*entry));
        return {};
    });
}

Result<void> GtkPlatform::webview_history(std::string_view webview, HistoryStep step) {
    return impl_->main.call([&]() -> Result<void> {
        auto* entry = TRY(impl_->require_webview(webview));
        WebKitWebView* view = impl_->view_of(*entry);
        if (step == HistoryStep::Back) webkit_web_view_go_back(view);
        else webkit_web_view_go_forward(view);
        return {};
    });
}

Result<std::string> GtkPlatform::webview_url(std::string_view webview) {
    return impl_->main.call([&]() -> Result<std::string> {
        auto* entry = TRY(impl_->require_webview(webview));
        // Empty for a view not yet made or with no address.
        return entry->view ? uri_of(entry->view.get()) : std::string();
    });
}

}  // namespace quilmera
