/*
 * Decides whether an address from a page may leave the application: web addresses may go to either
 * target, mailto and tel only to the desktop. Each refusal writes one line naming the scheme.
 */
#include "main/outgoing_links.hpp"

#include "common/web_log.hpp"

namespace quilmera {

std::optional<WebUrl> admit_outgoing_link(std::string_view address, LinkTarget target, const AppLineWriter& write) {
    auto url = parse_url(address);
    if (url) {
        if (is_web_address(*url)) return url;
        if (target == LinkTarget::Desktop && (url->scheme == "mailto" || url->scheme == "tel")) return url;
    }
    std::string line = "lien refusé : " + (url ? url->scheme : std::string("?"));
    if (write)
        write(line);
    else
        web_log("app", line);
    return std::nullopt;
}

}  // namespace quilmera
