// The compiled-in front-end files and the app protocol's answers.

#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "common/glib_ptr.hpp"
#include "context/app_protocol.hpp"
#include "context/asset_hash.hpp"
#include "context/asset_table.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

namespace quilmera {
namespace {

// Gives the base64 text of a SHA-256 digest. The 32 bytes encode to 44 characters, so "'sha256-"
// plus the digest and a closing quote is 53 characters, the length checked below.
std::string base64_sha256(const std::string& bytes) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    GCharPtr text(g_base64_encode(digest, length));
    return text.get();
}

TEST(AssetTable, HoldsVendorFilesWithTheirSizesAndHashesOfEveryScript) {
    const auto& assets = app_assets();
    // The exact decompressed sizes of the vendored files; replacing any of them changes these
    // numbers.
    const std::map<std::string, std::size_t> vendor = {{"/vendor/xterm.js", 488663},
                                                       {"/vendor/xterm.css", 7112},
                                                       {"/vendor/addon-fit.js", 1521},
                                                       {"/vendor/addon-webgl.js", 247535}};
    for (const auto& [path, size] : vendor) {
        auto plain = assets.get(path);
        ASSERT_TRUE(plain.has_value()) << path;
        EXPECT_EQ(plain->size(), size) << path;
    }
    ASSERT_TRUE(assets.get("/index.html").has_value());
    ASSERT_TRUE(assets.get("/resume.html").has_value());

    std::vector<std::string> expected;
    std::size_t stored = 0, plain_total = 0;
    for (const auto& file : assets.files()) {
        auto plain = assets.get(file.path);
        ASSERT_TRUE(plain.has_value()) << file.path;
        stored += file.stored.size();
        plain_total += plain->size();
        // Every .js file gives an expected hash, taken over its decompressed bytes rather than the
        // stored stream.
        if (file.path.ends_with(".js")) expected.push_back("'sha256-" + base64_sha256(*plain) + "'");
    }
    // Sorted, so the comparison holds only if script_hashes() lists its entries in sorted order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(assets.script_hashes(), expected);
    for (const auto& hash : expected) EXPECT_EQ(hash.size(), 53u);
    // The total of the stored streams must be under a third of the total decompressed size.
    EXPECT_LT(stored * 3, plain_total);  // compressed to well under a third

    // Exact paths only.
    for (const char* missing : {"index.html", "/Index.html", "/index.html/", "/vendor/", "", "/vendor/xterm.js "})
        EXPECT_FALSE(assets.get(missing).has_value()) << missing;
}

// The pieces of ui/parts/ are served only inside the scripts that include
// them: the table holds the pages' own files, and the follow-up view and the
// summary window both carry the code they share.
TEST(AssetTable, ServesThePagesOwnFilesWithTheirPartsInside) {
    const auto& assets = app_assets();
    std::vector<std::string> paths;
    for (const auto& file : assets.files()) paths.emplace_back(file.path);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/app.js", "/index.html", "/resume.css", "/resume.html", "/resume.js",
                                               "/style.css", "/suivi.js", "/vendor/addon-fit.js",
                                               "/vendor/addon-webgl.js", "/vendor/xterm.css", "/vendor/xterm.js"}));
    // Six of the eleven files end in .js: the three page scripts and the three vendor scripts.
    EXPECT_EQ(assets.script_hashes().size(), 6u);

    // Matches a line whose first text, after spaces or tabs, is "// @include ". No served script
    // may still contain one, which means every include was replaced by the text it names.
    const std::regex include_line(R"((^|\n)[ \t]*// @include )");
    // Text that each page script must contain once its parts are in place; suivi.js and resume.js
    // both carry summaryCards.
    const std::map<std::string, std::vector<std::string>> carried = {
        {"/app.js", {"const listen = ", "function createTab("}},
        {"/suivi.js", {"const listen = ", "function summaryCards(", "function dueLabel("}},
        {"/resume.js", {"const listen = ", "function summaryCards(", "function headingDay("}},
    };
    for (const auto& [path, functions] : carried) {
        std::string script = *assets.get(path);
        EXPECT_FALSE(std::regex_search(script, include_line)) << path;
        for (const auto& function : functions) EXPECT_NE(script.find(function), std::string::npos) << path << function;
    }
}

// The slot search ends for the page files as they grow (with FNV alone it
// searched forever once the shell page's files joined the table).
TEST(AssetTable, SlotsAreFoundForEveryStageOfThePageFiles) {
    const std::vector<std::string> vendor = {"/vendor/addon-fit.js", "/vendor/addon-webgl.js", "/vendor/xterm.css",
                                             "/vendor/xterm.js"};
    const std::vector<std::vector<std::string>> stages = {
        {"/index.html", "/resume.html"},
        {"/app.js", "/index.html", "/resume.html", "/style.css"},
        {"/index.html", "/resume.css", "/resume.html", "/resume.js", "/suivi.js"},
        {"/app.js", "/index.html", "/resume.css", "/resume.html", "/resume.js", "/style.css", "/suivi.js"},
    };
    // Taken by value, so the vendor paths are appended to a fresh copy at each stage.
    for (auto paths : stages) {
        paths.insert(paths.end(), vendor.begin(), vendor.end());
        // A lookup masks the hash with size − 1, which covers every slot only when the slot count
        // is a power of two. Each path's slot must hold that path's own index, and the set
        // confirms that no two paths share a slot.
        AssetSlots slots = build_asset_slots(paths);
        std::set<std::int32_t> taken;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            auto slot = slots.slots[asset_path_hash(paths[i], slots.seed) & (slots.slots.size() - 1)];
            EXPECT_EQ(slot, static_cast<std::int32_t>(i)) << paths[i];
            taken.insert(slot);
        }
        EXPECT_EQ(taken.size(), paths.size());
    }
}

// A table made here: paths with plain bytes, compressed as the build does.
class FixtureTable {
public:
    // Compresses each file at quality 5 into a buffer of the encoder's maximum output size plus 16
    // bytes, then shrinks it to the size actually written.
    explicit FixtureTable(std::vector<std::pair<std::string, std::string>> plain) {
        for (auto& [path, bytes] : plain) {
            std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
            std::size_t size = out.size();
            BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                  reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                  reinterpret_cast<std::uint8_t*>(out.data()));
            out.resize(size);
            paths_.push_back(path);
            stored_.push_back(std::move(out));
        }
        // files_ is built only after every stored_ entry is in place. A later push_back could move
        // short strings and leave the recorded addresses pointing at old storage.
        for (std::size_t i = 0; i < paths_.size(); ++i)
            files_.push_back({paths_[i], {reinterpret_cast<const unsigned char*>(stored_[i].data()), stored_[i].size()}});
        slots_ = build_asset_slots(paths_);
    }
    // Each call makes a table that views the fixture's buffers, so the fixture must outlive every
    // table it hands out. The last field is left empty.
    AssetTable table() const { return AssetTable({files_, slots_.slots, slots_.seed, {}}); }
    std::string& stored(std::size_t i) { return stored_[i]; }

private:
    std::vector<std::string> paths_;
    std::vector<std::string> stored_;
    std::vector<AssetFile> files_;
    AssetSlots slots_;
};

TEST(AppProtocol, LooksFilesUpInOrderAndNeverLeavesTheTable) {
    const auto& assets = app_assets();
    std::string index = *assets.get("/index.html");
    std::string resume = *assets.get("/resume.html");
    std::string xterm = *assets.get("/vendor/xterm.js");
    struct Case {
        const char* address;
        const std::string* body;
        const char* type;
    };
    // An unknown path, a path that leaves the table after decoding, or a case mismatch gets
    // index.html as the body, but the type still follows the requested extension. For example,
    // "/bad%zzescape.css" gives the index with text/css. "/resume" and "/resume.html/" both find
    // resume.html, and percent escapes are decoded before the lookup.
    const Case cases[] = {
        {"/", &index, "text/html"},
        {"", &index, "text/html"},
        {"quilmera://localhost", &index, "text/html"},
        {"quilmera://localhost/index.html", &index, "text/html"},
        {"/resume", &resume, "text/html"},
        {"/resume.html?mode=soir&day=2026-01-02&key=k#top", &resume, "text/html"},
        {"quilmera://localhost/resume.html?mode=libre&day=&key=", &resume, "text/html"},
        {"/resume.html/", &resume, "text/html"},
        {"/%72esume.html", &resume, "text/html"},
        {"/RESUME.html", &index, "text/html"},
        {"/vendor/", &index, "text/html"},
        {"/images/logo.png", &index, "text/html"},
        {"/vendor/xterm.js", &xterm, "text/javascript"},
        {"/vendor%2Fxterm.js", &xterm, "text/javascript"},
        {"/vendor/xterm.js?v=6", &xterm, "text/javascript"},
        {"/../vendor/xterm.js", &index, "text/javascript"},
        {"/vendor/../resume.html", &index, "text/html"},
        {"/%2e%2e/%2e%2e/etc/passwd", &index, "text/html"},
        {"/bad%zzescape.css", &index, "text/css"},
        {"/resume.html%00", &index, "text/html"},
        {"//resume.html", &index, "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto response = serve_app_request(assets, c.address);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.content_type, c.type);
        EXPECT_TRUE(response.body == *c.body);
    }
    EXPECT_EQ(serve_app_request(assets, "/vendor/xterm.css").content_type, "text/css");
    // The scheme and host are compared without regard to case.
    EXPECT_TRUE(serve_app_request(assets, "QUILMERA://LocalHost/resume.html").body == resume);

    // The pages answer on their own host only.
    const std::pair<const char*, const char*> elsewhere[] = {
        {"quilmera://evil.example/index.html", "hôte inconnu : evil.example"},
        {"quilmera://evil.example", "hôte inconnu : evil.example"},
        {"quilmera://localhost.evil.example/", "hôte inconnu : localhost.evil.example"},
        {"quilmera://localhost:8080/index.html", "hôte inconnu : localhost:8080"},
        {"quilmera://x@localhost/index.html", "hôte inconnu : x@localhost"},
        {"quilmera:///index.html", "hôte inconnu : "},
        {"quilmera:index.html", "hôte inconnu : "},
        {"https://localhost/index.html", "hôte inconnu : "},
    };
    // Any other host, a port, user information, a missing authority or another scheme gives 404.
    // The body names the host as written, and it is empty when there is none.
    for (const auto& [address, text] : elsewhere) {
        SCOPED_TRACE(address);
        auto response = serve_app_request(assets, address);
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.content_type, "text/plain");
        EXPECT_EQ(response.body, text);
    }
}

TEST(AppProtocol, SniffsKnownFormatsAndAnswers500WithoutIndex) {
    FixtureTable fixture({{"/logo.css", std::string("\x89PNG\r\n\x1a\n rest", 14)},
                          {"/app.mjs", "export {};"},
                          {"/page/index.html", "<p>page</p>"},
                          {"/broken.js", "lost"}});
    fixture.stored(3).resize(2);  // a damaged stream is no file
    auto table = fixture.table();

    // The stored bytes begin with the PNG signature, so the type comes from the content, not from
    // the .css extension.
    auto png = serve_app_request(table, "/logo.css");
    EXPECT_EQ(png.status, 200);
    EXPECT_EQ(png.content_type, "image/png");
    EXPECT_EQ(serve_app_request(table, "/app.mjs").content_type, "text/javascript");
    // A path with no file of its own is looked up again with /index.html appended.
    EXPECT_EQ(serve_app_request(table, "/page").body, "<p>page</p>");

    // A file that cannot be decompressed answers 500. The text names the path without its leading
    // slash or query, and the same happens for "/" when the table has no index.html.
    auto missing = serve_app_request(table, "/broken.js?x");
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(missing.content_type, "text/plain");
    EXPECT_EQ(missing.body, "asset not found: broken.js");
    EXPECT_EQ(serve_app_request(table, "/").body, "asset not found: index.html");
}

TEST(AppProtocol, HostAnswersAssetRequests) {
    test::TempDir home;
    auto run = test::run_host(home.path(), {{{"id", 1}, {"asset", "/resume.html?mode=libre&day=&key="}},
                                            {{"id", 2}, {"asset", "/vendor/addon-fit.js"}},
                                            {{"id", 3}, {"asset", "/nothing.png"}},
                                            {{"id", 4}, {"asset", 7}}});
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    // The host answers an asset request with a summary line: status, type, size and the SHA-256
    // hex of the body, but not the bytes themselves.
    auto summary = [](const std::string& body, const char* type) {
        GCharPtr hex(g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(body.data()),
                                                 body.size()));
        return json{{"status", 200}, {"type", type}, {"size", body.size()}, {"sha256", hex.get()}};
    };
    auto without_id = [](json line) {
        line.erase("id");
        return line;
    };
    EXPECT_EQ(without_id(*run.answer(1)), summary(*app_assets().get("/resume.html"), "text/html"));
    EXPECT_EQ(without_id(*run.answer(2)), summary(*app_assets().get("/vendor/addon-fit.js"), "text/javascript"));
    // /nothing.png falls back to index.html, as in the direct protocol test, so it is summarised
    // as 200 text/html.
    EXPECT_EQ(without_id(*run.answer(3)), summary(*app_assets().get("/index.html"), "text/html"));
    // An asset field that is not a string gives an error line instead of a summary.
    EXPECT_TRUE(run.answer(4)->contains("err"));
}

}  // namespace
}  // namespace quilmera
