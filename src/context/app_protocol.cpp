#include "context/app_protocol.hpp"

#include <glib.h>

#include <array>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "common/glib_ptr.hpp"
#include "context/app_url.hpp"

namespace quilmera {

namespace {

// The path part of the address: after the authority, before "?" and "#".
std::string_view path_of(std::string_view address) {
    if (auto scheme_end = address.find("://"); scheme_end != std::string_view::npos) {
        address.remove_prefix(scheme_end + 3);
        auto slash = address.find('/');
        address = slash == std::string_view::npos ? std::string_view() : address.substr(slash);
    }
    return address.substr(0, address.find_first_of("?#"));
}

// Percent escapes decoded; text with a malformed escape is taken as it is
// (it then names no file of the table).
std::string percent_decoded(std::string_view path) {
    std::string raw(path);
    GCharPtr decoded(g_uri_unescape_segment(raw.data(), raw.data() + raw.size(), nullptr));
    return decoded ? std::string(decoded.get()) : raw;
}

struct Signature {
    std::size_t offset;
    std::string_view bytes;
    const char* type;
};

// Formats recognised by their first bytes, whatever the file's name.
std::optional<std::string> sniffed_type(std::string_view body) {
    using namespace std::string_view_literals;
    static constexpr std::array<Signature, 13> signatures = {{
        {0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
        {0, "\xff\xd8\xff"sv, "image/jpeg"},
        {0, "GIF87a"sv, "image/gif"},
        {0, "GIF89a"sv, "image/gif"},
        {8, "WEBP"sv, "image/webp"},
        {0, "\x00\x00\x01\x00"sv, "image/x-icon"},
        {0, "BM"sv, "image/bmp"},
        {0, "%PDF-"sv, "application/pdf"},
        {0, "PK\x03\x04"sv, "application/zip"},
        {0, "\x1f\x8b"sv, "application/gzip"},
        {0, "wOFF"sv, "font/woff"},
        {0, "wOF2"sv, "font/woff2"},
        {0, "\x00" "asm"sv, "application/wasm"},
    }};
    for (const auto& signature : signatures) {
        if (signature.offset == 8 && !body.starts_with("RIFF")) continue;
        if (body.size() >= signature.offset + signature.bytes.size() &&
            body.substr(signature.offset, signature.bytes.size()) == signature.bytes)
            return signature.type;
    }
    return std::nullopt;
}

std::string type_by_extension(std::string_view path) {
    auto dot = path.rfind('.');
    std::string_view extension = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    if (extension == "js" || extension == "mjs") return "text/javascript";
    if (extension == "css") return "text/css";
    return "text/html";
}

// The host an address names, as written between "//" and the path: none
// for a bare path, the empty text for an address of another scheme or
// without a host.
std::optional<std::string> host_of(std::string_view address) {
    GCharPtr scheme(g_uri_parse_scheme(std::string(address).c_str()));
    if (!scheme) return std::nullopt;
    std::string_view rest = address.substr(std::string_view(scheme.get()).size() + 1);
    if (g_ascii_strcasecmp(scheme.get(), std::string(kAppScheme).c_str()) != 0 || !rest.starts_with("//")) return "";
    rest.remove_prefix(2);
    return std::string(rest.substr(0, rest.find_first_of("/?#")));
}

}  // namespace

AssetResponse serve_app_request(const AssetTable& assets, std::string_view address) {
    // The app's pages live on one host: any other is answered with an
    // error, never with a page that would speak for the application there.
    if (auto host = host_of(address); host && g_ascii_strcasecmp(host->c_str(), "localhost") != 0)
        return {404, "text/plain", fmt::format("hôte inconnu : {}", *host)};
    std::string_view raw = path_of(address);
    if (raw.ends_with('/')) raw.remove_suffix(1);
    std::string path = percent_decoded(raw);
    if (path.starts_with('/')) path.erase(0, 1);
    if (path.empty()) path = "index.html";

    const std::array<std::string, 4> candidates = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                                   "/index.html"};
    for (const auto& candidate : candidates) {
        auto body = assets.get(candidate);
        if (!body) continue;
        // No content security policy: HTML goes out as it is stored.
        auto type = sniffed_type(*body);
        return {200, type ? *type : type_by_extension(path), std::move(*body)};
    }
    return {500, "text/plain", fmt::format("asset not found: {}", path)};
}

}  // namespace quilmera
