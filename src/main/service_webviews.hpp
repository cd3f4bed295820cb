#pragma once
// The web views of the web services: created beside the shell page with
// their user agent, website data store and page scripts, parked off-screen
// until laid out, and the page events they answer.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "main/service.hpp"

namespace quilmera {

class App;

inline constexpr std::string_view kServiceUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/26.0 Safari/605.1.15";

// Web views with equal identifiers share cookies, storage and logins: the
// three Google services one store, WhatsApp its own, any other id a store
// derived from it (two FNV-1a hashes), the same on every run.
std::array<std::uint8_t, 16> data_store_id(std::string_view service_id);

// Whether a service page may go to this address: anywhere but a file or one
// of the app's own pages, and nowhere when the address cannot be read.
bool service_navigation_allowed(const std::string& url);

// Errors: "fenêtre absente", "adresse invalide", or the platform's text.
Result<void> create_service_webview(App& app, const Service& service);

// The active web service beside the sidebar, every other one parked to the
// left of the window.
void layout_service_webviews(App& app);

// Events sent to the shell page before its script listens are lost, and
// service pages may start loading while it still loads (a slow start): once
// it has loaded, it hears again where each service's page is and what each
// service counts.
void catch_up_shell_page(App& app);

// A link a service page opened in a new window: the calendar or the video
// call inside the window, else the first Chrome profile, else the default
// browser; mail and phone links go to the desktop's handler, every other
// address is refused. Runs off the main thread: on the link worker of the
// web view whose page opened it (page_links.hpp), `from_page`, whose share
// of the log budget a refusal's line goes within (log_app_line).
void route_external_link(App& app, const std::string& address, std::string_view from_page = {});

// Where a download goes: ~/Downloads/<name> (`home` null: the proposed file).
std::string download_destination(const std::string& proposed, const std::string& url,
                                 const std::optional<std::filesystem::path>& home);

}  // namespace quilmera
