// The folder picker's listing, Chrome's profile list and the network share.

#include <gtest/gtest.h>

#include <dirent.h>

#include "main/listings.hpp"
#include "shell_app.hpp"

namespace quilmera {
namespace {

namespace fs = std::filesystem;

using test::TempDir;
using test::write_file;

// The names of the folder in the order the file system lists them.
std::vector<std::string> listing_order(const fs::path& dir) {
    // Reads the folder with `readdir`, so the result includes "." and ".." and keeps the file
    // system's own order. That order is used only to learn how "Zeta" and "zeta" tie.
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    return names;
}

// Besides the ordinary folders there are hidden ".git" and "#tmp" folders, a plain file, a symlink
// to a folder, and a folder name that is not valid UTF-8. None of these appears in the expected
// list.
TEST(ListFolders, SubFoldersSortedWithoutCase) {
    TempDir dir;
    for (const char* name : {"beta", "Alpha", ".git", "#tmp", "éa", "ÉB", "Zeta", "zeta"}) fs::create_directory(dir.path() / name);
    write_file(dir.path() / "notes.txt", "x");
    fs::create_directory_symlink(dir.path() / "beta", dir.path() / "lien");
    fs::create_directory(dir.path() / std::string("mauvais\xff"));

    auto listed = list_folders(dir.path());
    ASSERT_TRUE(listed.ok());
    // Zeta and zeta are equal without case: they keep the listing's order.
    auto order = listing_order(dir.path());
    // True when `readdir` returned "Zeta" before "zeta". The expected pair follows that order,
    // because the sort keeps names that are equal without case in their listing order.
    bool upper_first = std::find(order.begin(), order.end(), "Zeta") < std::find(order.begin(), order.end(), "zeta");
    std::vector<std::string> zetas = upper_first ? std::vector<std::string>{"Zeta", "zeta"}
                                                 : std::vector<std::string>{"zeta", "Zeta"};
    // Lower-case forms compare byte by byte: "zeta" before "éa"; "ÉB" lowers
    // to "éb", after "éa".
    EXPECT_EQ(*listed, (std::vector<std::string>{"Alpha", "beta", zetas[0], zetas[1], "éa", "ÉB"}));

    // An empty folder gives an empty list. A missing path, a path to a file and an empty path all
    // fail with the same text.
    TempDir empty;
    EXPECT_EQ(list_folders(empty.path())->size(), 0u);
    EXPECT_EQ(list_folders(dir.path() / "absent").error(), "dossier introuvable");
    EXPECT_EQ(list_folders(dir.path() / "notes.txt").error(), "dossier introuvable");
    EXPECT_EQ(list_folders("").error(), "dossier introuvable");
}

TEST(ChromeProfiles, ReadFromLocalState) {
    TempDir dir;
    auto state = dir.path() / "Local State";
    using Rows = std::vector<ChromeProfile>;
    // Each row is {profile key, display name, user name}. A missing name falls back to the key, as
    // for "Profile 1" and for "Bizarre", whose entry is an array. A `user_name` that is not text
    // gives "". Rows come out in key byte order, so "Profile 10" precedes "Profile 2". Any file
    // that does not have this shape, including one with trailing text, non-JSON bytes or no
    // content, gives no rows.
    const std::pair<std::string, Rows> cases[] = {
        {R"({"profile": {"info_cache": {
            "Profile 2": {"name": "Deux", "user_name": "b@x.fr"},
            "Default": {"name": "Perso", "user_name": ""},
            "Profile 10": {"name": "Dix"},
            "Profile 1": {"user_name": 7, "gaia": {}},
            "Bizarre": [1, 2]}}, "autre": 1})",
         {{"Bizarre", "Bizarre", ""}, {"Default", "Perso", ""}, {"Profile 1", "Profile 1", ""},
          {"Profile 10", "Dix", ""}, {"Profile 2", "Deux", "b@x.fr"}}},
        {R"({"profile": {"info_cache": {}}})", {}},
        {R"({"profile": {"info_cache": []}})", {}},
        {R"({"profile": []})", {}},
        {R"({})", {}},
        {R"([])", {}},
        {R"({"profile": {"info_cache": {"Default": {"name": "x"}}}} trailing)", {}},
        {"\xff\xfe", {}},
        {"", {}},
    };
    for (const auto& [text, rows] : cases) {
        write_file(state, text);
        EXPECT_EQ(list_chrome_profiles({state}), rows) << text;
    }

    // The first file that exists is the one read.
    auto second = dir.path() / "second";
    write_file(second, R"({"profile": {"info_cache": {"Default": {"name": "Linux"}}}})");
    EXPECT_EQ(list_chrome_profiles({dir.path() / "absent", second}), Rows({{"Default", "Linux", ""}}));
    write_file(state, R"({"profile": {"info_cache": {"Default": {"name": "Mac"}}}})");
    EXPECT_EQ(list_chrome_profiles({state, second}), Rows({{"Default", "Mac", ""}}));
    EXPECT_TRUE(list_chrome_profiles({}).empty());

    // A file far too large, or nested far too deep, is no profile list.
    write_file(state, R"({"profile": {"info_cache": {"Default": {"name": ")" + std::string(50 << 20, 'a') + R"("}}}})");
    EXPECT_TRUE(list_chrome_profiles({state}).empty());
    write_file(state, std::string(1 << 20, '[') + std::string(1 << 20, ']'));
    EXPECT_TRUE(list_chrome_profiles({state}).empty());
}

class Listings : public test::ShellApp {};

// HOME is pointed at a temporary folder, so the Chrome state file written under
// `Library/Application Support` is found from there. Writing that file also creates "Library",
// which is why the home listing holds "Library" and "Projets".
TEST_F(Listings, CommandsReadTheSettingsAndHome) {
    TempDir home;
    test::ScopedEnv home_env("HOME", home.path().c_str());
    fs::create_directory(home.path() / "Projets");
    write_file(home.path() / "Library/Application Support/Google/Chrome/Local State",
               R"({"profile": {"info_cache": {"Default": {"name": "Moi", "user_name": "moi@x.fr"}}}})");

    // An empty projects setting lists the home folder.
    EXPECT_EQ(*call("list_folders", json::object()), json({"Library", "Projets"}));
    {
        // The settings are changed under `settings_mutex`, in a block that releases the lock
        // before the next command runs.
        std::lock_guard lock(app_.state().settings_mutex);
        app_.state().settings.projets = (home.path() / "Projets").string();
    }
    EXPECT_EQ(*call("list_folders", json::object()), json::array());
    {
        std::lock_guard lock(app_.state().settings_mutex);
        app_.state().settings.projets = (home.path() / "absent").string();
    }
    EXPECT_EQ(call("list_folders", json::object()).error(), "dossier introuvable");

    EXPECT_EQ(*call("list_chrome_profiles", json::object()), json({{"Default", "Moi", "moi@x.fr"}}));
    {
        // With HOME unset, the profile list is empty rather than an error.
        test::ScopedEnv no_home("HOME", nullptr);
        EXPECT_EQ(*call("list_chrome_profiles", json::object()), json::array());
    }

    // The share is opened when there is one.
    EXPECT_EQ(*call("mount_nas", json::object()), nullptr);
    EXPECT_TRUE(tools().empty());
    {
        std::lock_guard lock(app_.state().settings_mutex);
        app_.state().settings.partage = "smb://nas.local/partage";
    }
    // The "open" tool is made to exit with status 1, yet `mount_nas` still answers null. The tool
    // run is checked with `wait_until`, so it may be recorded after the answer.
    platform_.set_tool_output("open", {1, "", "échec"});
    EXPECT_EQ(*call("mount_nas", json::object()), nullptr);
    EXPECT_TRUE(wait_until([&] { return tools() == std::vector<json>({{"open", "smb://nas.local/partage"}}); }));
}

}  // namespace
}  // namespace quilmera
