#pragma once
// Links that leave the application for the desktop or for Chrome. Only web
// addresses go out, and mail and phone links to the desktop's own handler:
// any other address a page hands over (file:, data:, javascript:, blob:,
// the schemes of installed applications) could open or run what the page
// chose, such as a file it has just downloaded.

#include <functional>
#include <optional>
#include <string_view>

#include "main/web_url.hpp"

namespace quilmera {

enum class LinkTarget {
    Desktop,  // the desktop's default handler: http, https, mailto, tel
    Browser,  // a web browser: http and https only
};

// Writes a line of the shell's under "app"; none: straight to the web log.
using AppLineWriter = std::function<void(std::string_view line)>;

// The address as parsed when it may go to `target`; its serialization starts
// with the scheme, never with "-". Otherwise none, and `write` gets
// "lien refusé : {scheme}" ("?" for an address that does not parse).
std::optional<WebUrl> admit_outgoing_link(std::string_view address, LinkTarget target,
                                          const AppLineWriter& write = {});

}  // namespace quilmera
