// Build-time tool: turns files of the source tree into C++ data compiled
// into the program.
//
//   quilmera-embed assets OUT.cpp ROOT FILE...   front-end table (brotli, hashes)
//   quilmera-embed rgba OUT.cpp PNG              the 32 × 32 RGBA window icon
//
// A script of the table may name pieces of script kept apart (code that
// several pages share, or a part of one page kept in a file of its own): a
// line "// @include PATH" is replaced by the file ROOT/PATH, so the served
// script holds it, and its hash covers it.
//
// The output is written to a temporary file and renamed, so an interrupted
// build never leaves half a source file behind.

#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/glib_ptr.hpp"
#include "context/asset_hash.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_atomically(const fs::path& file, const std::string& text) {
    fs::path temp = file;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary);
        out << text;
        if (!out.flush()) throw std::runtime_error("cannot write " + temp.string());
    }
    fs::rename(temp, file);
}

std::string compress(const std::string& plain) {
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                               reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

// "'sha256-" + Base64 of the digest + "'".
std::string script_hash(const std::string& plain) {
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(G_CHECKSUM_SHA256),
                                                                     g_checksum_free);
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(plain.data()),
                      static_cast<gssize>(plain.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum.get(), digest, &length);
    quilmera::GCharPtr base64(g_base64_encode(digest, length));
    return std::string("'sha256-") + base64.get() + "'";
}

// A C string literal holding exactly these bytes.
std::string c_literal(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f && c != '?') {  // '?' avoids trigraph-like runs
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", c);
            out += escaped;
        }
    }
    return out + "\"";
}

std::string byte_array(const std::string& name, std::string_view bytes) {
    std::ostringstream out;
    out << "alignas(16) const unsigned char " << name << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) out << "\n";
        out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ",";
    }
    if (bytes.empty()) out << "0";
    out << "\n};\n";
    return out.str();
}

// The path that a line "// @include PATH" names (leading blanks allowed), or
// nothing for any other line.
std::optional<std::string_view> include_target(std::string_view line) {
    constexpr std::string_view kInclude = "// @include ";
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (!line.starts_with(kInclude)) return std::nullopt;
    line.remove_prefix(kInclude.size());
    return line.substr(0, line.find_last_not_of(" \t\r\n") + 1);
}

// The script with each of its include lines replaced by the file it names.
// An included file names no other: one level keeps what a page runs plain.
std::string with_includes(const std::string& script, const fs::path& file, const fs::path& root, bool nested = false) {
    std::string out;
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        if (!lines.eof()) line += '\n';
        auto name = include_target(line);
        if (!name) {
            out += line;
            continue;
        }
        if (nested) throw std::runtime_error(file.string() + ": an included file includes no other");
        fs::path part = fs::path(*name).lexically_normal();
        if (name->empty() || part.is_absolute() || *part.begin() == "..")
            throw std::runtime_error(file.string() + ": an include names a file outside " + root.string());
        std::string piece = with_includes(read_bytes(root / part), root / part, root, true);
        if (!piece.empty() && piece.back() != '\n') piece += '\n';
        out += piece;
    }
    return out;
}

constexpr const char* kHeader =
    "// Generated by quilmera-embed at build time. Do not edit.\n"
    "#include \"context/generated.hpp\"\n\n"
    "namespace quilmera::generated {\nnamespace {\n";

void write_assets(const fs::path& out_file, const fs::path& root, const std::vector<fs::path>& files) {
    struct Entry {
        std::string path;
        std::string stored;
    };
    std::vector<Entry> entries;
    std::vector<std::string> hashes;
    for (const auto& file : files) {
        std::string relative = fs::relative(file, root).generic_string();
        if (relative.empty() || relative.starts_with(".."))
            throw std::runtime_error(file.string() + " is not under " + root.string());
        std::string plain = read_bytes(file);
        if (file.extension() == ".js") {
            plain = with_includes(plain, file, root);
            hashes.push_back(script_hash(plain));
        }
        entries.push_back({"/" + relative, compress(plain)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    std::sort(hashes.begin(), hashes.end());
    std::vector<std::string> paths;
    for (const auto& entry : entries) paths.push_back(entry.path);
    if (std::adjacent_find(paths.begin(), paths.end()) != paths.end())
        throw std::runtime_error("a front-end path is listed twice");
    auto slots = quilmera::build_asset_slots(paths);

    std::ostringstream out;
    out << kHeader;
    for (std::size_t i = 0; i < entries.size(); ++i) out << byte_array("kFile" + std::to_string(i), entries[i].stored);
    out << "const AssetFile kFiles[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i)
        out << "    {" << c_literal(entries[i].path) << ", kFile" << i << "},\n";
    if (entries.empty()) out << "    {\"\", {}},\n";
    out << "};\nconst std::int32_t kSlots[] = {";
    for (auto slot : slots.slots) out << slot << ",";
    out << "};\nconst std::string_view kHashes[] = {\n";
    for (const auto& hash : hashes) out << "    " << c_literal(hash) << ",\n";
    if (hashes.empty()) out << "    \"\",\n";
    out << "};\n}  // namespace\n\n"
        << "const AssetTableData kAppAssets{std::span<const AssetFile>(kFiles, " << entries.size() << "), kSlots, "
        << slots.seed << "u, std::span<const std::string_view>(kHashes, " << hashes.size() << ")};\n\n"
        << "}  // namespace quilmera::generated\n";
    write_atomically(out_file, out.str());
}

void write_rgba(const fs::path& out_file, const fs::path& png) {
    GError* raw_error = nullptr;
    auto loaded = quilmera::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(png.c_str(), &raw_error));
    quilmera::GErrorPtr error(raw_error);
    if (!loaded) {
        throw std::runtime_error("cannot decode " + png.string() + ": " +
                                 quilmera::gerror_text(error.get(), "unknown error"));
    }
    auto pixbuf = quilmera::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(loaded.get(), FALSE, 0, 0, 0));
    int width = gdk_pixbuf_get_width(pixbuf.get());
    int height = gdk_pixbuf_get_height(pixbuf.get());
    if (width != 32 || height != 32 || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8)
        throw std::runtime_error(png.string() + " must be a 32 × 32 image with 8 bits per sample");
    int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
    std::string rgba;
    for (int y = 0; y < height; ++y)
        rgba.append(reinterpret_cast<const char*>(pixels + static_cast<std::ptrdiff_t>(y) * stride), width * 4);

    std::ostringstream out;
    out << kHeader << byte_array("kPixels", rgba) << "}  // namespace\n\n"
        << "const std::span<const unsigned char> kDefaultIconRgba(kPixels, " << rgba.size() << ");\n\n"
        << "}  // namespace quilmera::generated\n";
    write_atomically(out_file, out.str());
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() >= 3 && args[0] == "assets") {
            write_assets(args[1], args[2], {args.begin() + 3, args.end()});
        } else if (args.size() == 3 && args[0] == "rgba") {
            write_rgba(args[1], args[2]);
        } else {
            std::fprintf(stderr, "usage: quilmera-embed assets OUT ROOT FILE... | rgba OUT PNG\n");
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quilmera-embed: %s\n", e.what());
        return 1;
    }
    return 0;
}
