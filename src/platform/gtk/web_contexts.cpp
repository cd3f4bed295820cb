/*
 * Hands out one WebKit web context per data-store name, making each on first request and caching
 * it in contexts_ so later calls for the same store get the same pointer. for_store turns the
 * optional identifier into a name with store_name. make_context then builds a disk-backed or
 * in-memory data manager, fixes the languages, wires the app scheme and downloads to the handlers
 * given at construction, and calls made_. The scheme and download callbacks hold a raw `this`, so
 * the object has to stay where it is while its contexts live.
 */
#include "platform/gtk/web_contexts.hpp"

#include <fmt/format.h>

#include "context/app_url.hpp"

namespace quilmera {

std::string store_name(const std::optional<std::array<std::uint8_t, 16>>& id) {
    if (!id) return "app";
    std::string hex;
    // Each byte becomes two lower-case hex digits, so 16 bytes always give a 32-character name;
    // bytes 0x0a, 0xff, … give a name starting "0aff".
    for (auto b : *id) hex += fmt::format("{:02x}", b);
    return hex;
}

WebContexts::WebContexts(SchemeHandler scheme, DownloadHandler download, MadeHandler made)
    : scheme_(std::move(scheme)), download_(std::move(download)), made_(std::move(made)) {}

WebKitWebContext* WebContexts::for_store(const std::optional<std::array<std::uint8_t, 16>>& id,
                                         const std::optional<std::filesystem::path>& data_dir) {
    // Lookup is by name, so every call with no identifier shares the one "app" context.
    std::string store = store_name(id);
    auto it = contexts_.find(store);
    if (it != contexts_.end()) return it->second.get();
    return make_context(store, data_dir);
}

WebKitWebContext* WebContexts::make_context(const std::string& store,
                                            const std::optional<std::filesystem::path>& data_dir) {
    GObjectPtr<WebKitWebsiteDataManager> manager;
    if (data_dir) {
        // Each store gets its own folder under <data_dir>/WebKit, with separate data and cache
        // subfolders.
        auto base = *data_dir / "WebKit" / store;
        manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
            "base-data-directory", (base / "data").c_str(), "base-cache-directory", (base / "cache").c_str(),
            nullptr));
        // Without a persistent store, cookies (and so every login) would last
        // only as long as the process.
        std::error_code ignored;
        // The cookie database below is opened inside base, so the folder is made first; a failure
        // is swallowed and not reported.
        std::filesystem::create_directories(base, ignored);
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                     (base / "cookies.sqlite").c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    } else {
        // With no data folder, nothing is written to disk and the store vanishes with the process.
        manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
    }
    auto context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    WebKitWebContext* raw = context.get();
    // The application speaks French whatever the machine's locale: date
    // fields then read day/month/year, and sites are asked for French.
    static const gchar* const kLanguages[] = {"fr-FR", "fr", nullptr};
    webkit_web_context_set_preferred_languages(raw, kLanguages);

    std::string scheme(kAppScheme);
    // A captureless lambda converts to the plain function pointer WebKit wants; `this` rides along
    // as user data, and the null destroy notify means nothing is freed with it.
    webkit_web_context_register_uri_scheme(
        raw, scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) { static_cast<WebContexts*>(self)->scheme_(request); },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(raw);
    // Marking the scheme secure and CORS-enabled lets its pages count as secure origins and be
    // fetched across origins.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    // The unary plus turns the lambda into a function pointer so G_CALLBACK can cast it.
    g_signal_connect(raw, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer self) {
                         static_cast<WebContexts*>(self)->download_(download);
                     }),
                     this);
    // made_ may be empty; when set, it runs before the context is stored or returned, so before
    // any view can load a page in it.
    if (made_) made_(raw);

    // Only a fully configured context is cached; the returned raw pointer stays valid while the
    // map holds it.
    contexts_[store] = std::move(context);
    return raw;
}

}  // namespace quilmera
