#pragma once
// One WebKit web context per website data store: web views with the same
// 16-byte store identifier share cookies, storage and logins; the app's own
// pages use a store of their own. Every context serves the app protocol.

#include <webkit2/webkit2.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "common/glib_ptr.hpp"

namespace quilmera {

class WebContexts {
public:
    using SchemeHandler = std::function<void(WebKitURISchemeRequest*)>;
    using DownloadHandler = std::function<void(WebKitDownload*)>;
    using MadeHandler = std::function<void(WebKitWebContext*)>;

    // `made` is told of every context as it is made, before it serves a page.
    WebContexts(SchemeHandler scheme, DownloadHandler download, MadeHandler made);
    WebContexts(const WebContexts&) = delete;
    WebContexts& operator=(const WebContexts&) = delete;

    // The context of a store, made on first use. Stores live under
    // <data>/WebKit/<store>/ (data, cache, cookies.sqlite); without a data
    // folder they are kept in memory only.
    WebKitWebContext* for_store(const std::optional<std::array<std::uint8_t, 16>>& id,
                                const std::optional<std::filesystem::path>& data_dir);

private:
    WebKitWebContext* make_context(const std::string& store, const std::optional<std::filesystem::path>& data_dir);

    SchemeHandler scheme_;
    DownloadHandler download_;
    MadeHandler made_;
    std::map<std::string, GObjectPtr<WebKitWebContext>> contexts_;
};

// The folder name of a store: "app" for the app's own pages, else the
// identifier in lower-case hex.
std::string store_name(const std::optional<std::array<std::uint8_t, 16>>& id);

}  // namespace quilmera
