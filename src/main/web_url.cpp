#include "main/web_url.hpp"

#include <arpa/inet.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "common/glib_ptr.hpp"

// GLib's GUri splits an address into its parts by RFC 3986. Browsers read
// addresses by the WHATWG URL standard, which differs for what people type:
// surrounding blanks, tabs and line breaks, back slashes and extra slashes,
// upper-case schemes and hosts, international host names, hosts written as
// numbers, default ports, "." and ".." in paths, and which characters get
// percent-encoded. The steps here put those rules around GUri's split.

namespace quilmera {

namespace {

struct SpecialScheme {
    std::string_view name;
    int default_port;  // -1: none
};

constexpr std::array<SpecialScheme, 6> kSpecialSchemes = {{
    {"ftp", 21},
    {"file", -1},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SpecialScheme* find_special(std::string_view scheme) {
    for (const auto& special : kSpecialSchemes)
        if (special.name == scheme) return &special;
    return nullptr;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = g_ascii_tolower(c);
    return out;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// The percent-encode sets: each holds the C0 controls, every byte above
// 0x7E, and the characters listed.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool needs_encoding(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    std::string_view extra;
    switch (set) {
        case EncodeSet::C0Control: return false;
        case EncodeSet::Fragment: extra = " \"<>`"; break;
        case EncodeSet::Query: extra = " \"#<>"; break;
        case EncodeSet::SpecialQuery: extra = " \"#<>'"; break;
        case EncodeSet::Path: extra = " \"#<>?`{}"; break;
        case EncodeSet::Userinfo: extra = " \"#<>?`{}/:;=@[\\]^|"; break;
    }
    return extra.find(static_cast<char>(c)) != std::string_view::npos;
}

// Escapes already in the text stay as they are: "%" is never encoded.
std::string percent_encode(std::string_view text, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (needs_encoding(c, set)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && g_ascii_isxdigit(text[i + 1]) && g_ascii_isxdigit(text[i + 2])) {
            out += static_cast<char>(g_ascii_xdigit_value(text[i + 1]) * 16 + g_ascii_xdigit_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// --- hosts ---

bool forbidden_host_char(unsigned char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
           c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' ||
           c == '|';
}

bool forbidden_domain_char(unsigned char c) { return forbidden_host_char(c) || c < 0x20 || c == '%' || c == 0x7F; }

// A number of an IPv4 address: decimal, "0x" hexadecimal or "0" octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int digit = g_ascii_xdigit_value(c);
        if (digit < 0 || digit >= radix) return std::nullopt;
        // Capped past any address, so that long inputs stay out of range.
        value = std::min<std::uint64_t>(value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit), 1ULL << 40);
    }
    return value;
}

std::vector<std::string_view> ipv4_parts(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    return parts;
}

// "exemple.fr" is a name, "10.0.0.1", "0x7f.1" and "1.2.3" are addresses.
bool ends_in_number(std::string_view host) {
    auto parts = ipv4_parts(host);
    std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return g_ascii_isdigit(c); }))
        return true;
    return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    auto parts = ipv4_parts(host);
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    std::size_t count = numbers.size();
    for (std::size_t i = 0; i + 1 < count; ++i)
        if (numbers[i] > 255) return std::nullopt;
    if (numbers.back() >= (1ULL << (8 * (5 - count)))) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
    return fmt::format("{}.{}.{}.{}", (address >> 24) & 255, (address >> 16) & 255, (address >> 8) & 255,
                       address & 255);
}

// Written in brackets, hexadecimal in lower case, the first longest run of
// two or more zero pieces as "::".
std::optional<std::string> parse_ipv6(const std::string& text) {
    in6_addr address{};
    if (inet_pton(AF_INET6, text.c_str(), &address) != 1) return std::nullopt;
    std::array<unsigned, 8> pieces{};
    for (int i = 0; i < 8; ++i) pieces[i] = address.s6_addr[2 * i] * 256u + address.s6_addr[2 * i + 1];
    int compress = -1;
    int longest = 1;
    for (int i = 0; i < 8;) {
        int run = 0;
        while (i + run < 8 && pieces[i + run] == 0) ++run;
        if (run > longest) {
            longest = run;
            compress = i;
        }
        i += std::max(run, 1);
    }
    std::string out = "[";
    bool skip_zeros = false;
    for (int i = 0; i < 8; ++i) {
        if (skip_zeros && pieces[i] == 0) continue;
        skip_zeros = false;
        if (i == compress) {
            out += i == 0 ? "::" : ":";
            skip_zeros = true;
            continue;
        }
        out += fmt::format("{:x}", pieces[i]);
        if (i != 7) out += ':';
    }
    return out + "]";
}

bool ascii_only(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// An "xn--" label must decode to an international name that encodes back
// to it ("xn--a" decodes to a control character, which no name holds).
bool punycode_labels_valid(std::string_view domain) {
    for (auto label : split(domain, '.')) {
        std::string lower = ascii_lower(label);
        if (!lower.starts_with("xn--")) continue;
        GCharPtr decoded(g_hostname_to_unicode(lower.c_str()));
        if (!decoded || ascii_only(decoded.get())) return false;
        GCharPtr again(g_hostname_to_ascii(decoded.get()));
        if (!again || lower != again.get()) return false;
    }
    return true;
}

// International names go through GLib's IDNA conversion, as GUri itself
// does it; plain names are only lowered.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
    std::string result;
    if (ascii_only(domain)) {
        result = ascii_lower(domain);
    } else {
        GCharPtr converted(g_hostname_to_ascii(domain.c_str()));
        if (!converted) return std::nullopt;
        result = converted.get();
        // GLib drops the final dot of a fully qualified name; the name keeps it.
        if (domain.ends_with('.') && !result.ends_with('.')) result += '.';
    }
    if (result.empty() || !punycode_labels_valid(result)) return std::nullopt;
    if (std::any_of(result.begin(), result.end(), [](char c) { return forbidden_domain_char(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    return result;
}

// `raw` is the host as typed (GUri gives IPv6 addresses without brackets).
std::optional<std::string> parse_host(const std::string& raw, bool special, bool file) {
    if (raw.find(':') != std::string::npos) return parse_ipv6(raw);
    if (!special) {
        if (std::any_of(raw.begin(), raw.end(), [](char c) { return forbidden_host_char(static_cast<unsigned char>(c)); }))
            return std::nullopt;
        return percent_encode(raw, EncodeSet::C0Control);
    }
    if (raw.empty()) return file ? std::optional<std::string>("") : std::nullopt;
    std::string domain = percent_decode(raw);
    if (!g_utf8_validate(domain.data(), static_cast<gssize>(domain.size()), nullptr)) return std::nullopt;
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return std::nullopt;
    if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
    if (file && *ascii == "localhost") return "";
    return ascii;
}

// --- paths ---

bool single_dot(std::string_view segment) { return segment == "." || ascii_lower(segment) == "%2e"; }

bool double_dot(std::string_view segment) {
    std::string lower = ascii_lower(segment);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// A hierarchical path: "." and ".." segments resolved, each segment encoded.
std::string serialize_path(std::string_view raw, bool special) {
    if (raw.empty()) return special ? "/" : "";
    if (raw.starts_with('/')) raw.remove_prefix(1);
    std::vector<std::string> segments;
    auto buffers = split(raw, '/');
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        bool last = i + 1 == buffers.size();
        if (double_dot(buffers[i])) {
            if (!segments.empty()) segments.pop_back();
            if (last) segments.emplace_back();
        } else if (single_dot(buffers[i])) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(percent_encode(buffers[i], EncodeSet::Path));
        }
    }
    std::string out;
    for (const auto& segment : segments) out += "/" + segment;
    return out;
}

// --- the split ---

struct Parts {
    std::optional<std::string> userinfo;
    std::optional<std::string> host;
    int port = -1;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

std::optional<std::string> taken(char* text) {
    GCharPtr owner(text);
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// GUri's split, with every part decoded back to the text as typed: the
// caller escapes each "%" beforehand, so decoding undoes only that.
std::optional<Parts> split_uri(const std::string& text) {
    char* userinfo = nullptr;
    char* host = nullptr;
    char* path = nullptr;
    char* query = nullptr;
    char* fragment = nullptr;
    Parts parts;
    if (!g_uri_split(text.c_str(), G_URI_FLAGS_NON_DNS, nullptr, &userinfo, &host, &parts.port, &path, &query,
                     &fragment, nullptr))
        return std::nullopt;
    parts.userinfo = taken(userinfo);
    parts.host = taken(host);
    parts.path = taken(path).value_or("");
    parts.query = taken(query);
    parts.fragment = taken(fragment);
    return parts;
}

bool c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Blanks and controls around the address go, tabs and line breaks anywhere.
std::string strip_input(std::string_view text) {
    while (!text.empty() && c0_or_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && c0_or_space(text.back())) text.remove_suffix(1);
    std::string out;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

std::string escape_percents(std::string_view text) {
    std::string out;
    for (char c : text) out += c == '%' ? std::string("%25") : std::string(1, c);
    return out;
}

// Several "@" in an authority: the last one ends the user info, the others
// belong to it.
void escape_inner_ats(std::string& rest) {
    std::size_t end = rest.find_first_of("/?#", 2);
    if (end == std::string::npos) end = rest.size();
    std::size_t at = rest.rfind('@', end - 1);
    if (at == std::string::npos || at < 2) return;
    // From the back, so that each replacement leaves the earlier places.
    while ((at = rest.rfind('@', at - 1)) != std::string::npos && at >= 2) rest.replace(at, 1, "%40");
}

}  // namespace

bool is_web_address(const WebUrl& url) { return url.scheme == "https" || url.scheme == "http"; }

std::optional<WebUrl> parse_url(std::string_view input) {
    std::string text = strip_input(input);
    if (text.find('\0') != std::string::npos) return std::nullopt;

    // The scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    if (text.empty() || !g_ascii_isalpha(text[0])) return std::nullopt;
    std::size_t colon = 1;
    while (colon < text.size() &&
           (g_ascii_isalnum(text[colon]) || text[colon] == '+' || text[colon] == '-' || text[colon] == '.'))
        ++colon;
    if (colon == text.size() || text[colon] != ':') return std::nullopt;
    WebUrl url;
    url.scheme = ascii_lower(std::string_view(text).substr(0, colon));
    std::string rest = text.substr(colon + 1);

    const SpecialScheme* special = find_special(url.scheme);
    bool file = url.scheme == "file";
    bool authority = rest.starts_with("//");
    if (special) {
        // Before the query, a back slash is a slash; after the scheme, any
        // run of slashes (or none) introduces the host.
        std::size_t end = std::min(rest.find_first_of("?#"), rest.size());
        std::replace(rest.begin(), rest.begin() + static_cast<long>(end), '\\', '/');
        if (file) {
            if (!rest.starts_with("//")) rest = (rest.starts_with('/') ? "//" : "///") + rest;
        } else {
            rest.erase(0, std::min(rest.find_first_not_of('/'), rest.size()));
            rest = "//" + rest;
        }
        authority = true;
    }
    rest = escape_percents(rest);
    if (authority) escape_inner_ats(rest);

    auto parts = split_uri(url.scheme + ":" + rest);
    if (!parts) return std::nullopt;

    if (parts->userinfo) {
        std::string_view userinfo = *parts->userinfo;
        std::size_t separator = userinfo.find(':');
        url.username = percent_encode(userinfo.substr(0, separator), EncodeSet::Userinfo);
        if (separator != std::string_view::npos)
            url.password = percent_encode(userinfo.substr(separator + 1), EncodeSet::Userinfo);
    }
    if (parts->host) {
        url.host = parse_host(*parts->host, special != nullptr, file);
        if (!url.host) return std::nullopt;
        // Credentials or a port need a host to go with.
        if (url.host->empty() && (parts->userinfo || parts->port >= 0)) return std::nullopt;
    }
    if (parts->port >= 0) {
        if (file) return std::nullopt;
        if (!special || parts->port != special->default_port) url.port = static_cast<std::uint16_t>(parts->port);
    }

    if (!special && !url.host && !parts->path.starts_with('/'))
        url.path = percent_encode(parts->path, EncodeSet::C0Control);  // "mailto:x@y"
    else
        url.path = serialize_path(parts->path, special != nullptr);
    if (parts->query)
        url.query = percent_encode(*parts->query, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    if (parts->fragment) url.fragment = percent_encode(*parts->fragment, EncodeSet::Fragment);
    return url;
}

std::string WebUrl::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    } else if (path.starts_with("//")) {
        out += "/.";  // keeps a path of "//x" from reading as a host
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

}  // namespace quilmera
