#pragma once
// Web addresses read the way a browser reads them (the WHATWG URL standard),
// not by the RFC 3986 grammar: what the user types into a form and what a
// page hands over must mean here what it means to the web views.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quilmera {

// An absolute URL, each part already in its serialized form.
struct WebUrl {
    std::string scheme;  // lower case
    std::string username;
    std::string password;
    std::optional<std::string> host;  // none: no authority ("mailto:…")
    std::optional<std::uint16_t> port;  // none: absent or the scheme's default
    std::string path;  // "/a/b", "" or an opaque path ("x@y" of "mailto:x@y")
    std::optional<std::string> query;  // without "?"
    std::optional<std::string> fragment;  // without "#"

    // The whole address: "https://exemple.fr/" for "HTTPS://Exemple.FR".
    std::string href() const;
};

// None when the text is no absolute URL (no scheme, a bad host or port).
std::optional<WebUrl> parse_url(std::string_view text);

// An http or https address.
bool is_web_address(const WebUrl& url);

}  // namespace quilmera
