#include "main/web_addresses.hpp"

#include <glib.h>

namespace quilmera {

std::optional<ParsedUrl> parse_url(std::string_view text) {
    std::string owned(text);
    GError* error = nullptr;
    GUri* uri = g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED_PATH, &error);
    if (!uri) {
        g_clear_error(&error);
        return std::nullopt;
    }
    ParsedUrl parsed;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const char* path = g_uri_get_path(uri);
    gchar* lower = g_ascii_strdown(scheme ? scheme : "", -1);
    parsed.scheme = lower;
    g_free(lower);
    gchar* host_lower = g_ascii_strdown(host ? host : "", -1);
    parsed.host = host_lower;
    g_free(host_lower);
    parsed.path = path ? path : "";
    g_uri_unref(uri);
    return parsed;
}

}  // namespace quilmera
