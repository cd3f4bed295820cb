// Links that a service page opens in a new window, through the headless host:
// web addresses go to the browser (or the Chrome profile), mail and phone
// links to the desktop's handler, anything else is refused and logged.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

namespace quilmera {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

using Argv = std::vector<std::string>;

struct LinkRun {
    std::multiset<Argv> started;  // argv of every system tool started
    std::multiset<std::string> refused;  // the web log's refusal lines
};

// Opens each address from the page of the web service "site" (not in browser
// mode), each at a click of the user's, with `extra` services beside it.
// Each link ends in one system tool started or one refusal logged, off the
// main thread: the run waits for as many as it expects of each.
LinkRun open_links(const std::vector<std::string>& addresses, std::size_t started, std::size_t refused,
                   const json& extra = json::array()) {
    TempDir home;
    json services = json::array({{{"id", "site"}, {"name", "Site"}, {"kind", "web"}, {"url", "https://site.example/"}}});
    for (const auto& service : extra) services.push_back(service);
    write_file(test::data_folder(home.path()) / "services.json", services.dump());

    std::vector<json> input;
    for (std::size_t i = 0; i < addresses.size(); ++i)
        input.push_back({{"id", i}, {"new_window", addresses[i]}, {"webview", "site"}, {"user_action", true}});
    if (started > 0) input.push_back({{"id", "started"}, {"until", {{"platform", "system_tool"}}}, {"count", started}});
    if (refused > 0)
        input.push_back({{"id", "refused"},
                         {"until_file", "Library/Logs/Quilmera/web.log"},
                         {"contains", " [app] lien refusé : "},
                         {"count", refused}});
    auto run = test::run_host(home.path(), input);
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    for (std::size_t i = 0; i < addresses.size(); ++i) EXPECT_EQ(run.answer(static_cast<int>(i))->at("ok"), nullptr);
    for (const char* wait : {"started", "refused"}) {
        if (auto answer = run.answer(wait)) {
            EXPECT_TRUE(answer->contains("ok")) << *answer;
        }
    }

    LinkRun out;
    for (const auto& line : run.of_kind("platform", "system_tool")) out.started.insert(line["argv"].get<Argv>());
    std::string log = read_file(home.path() / "Library/Logs/Quilmera/web.log");
    for (std::size_t at = log.find(" [app] lien refusé : "); at != std::string::npos;
         at = log.find(" [app] lien refusé : ", at + 1)) {
        std::size_t start = at + std::string(" [app] lien refusé : ").size();
        out.refused.insert(log.substr(start, log.find('\n', start) - start));
    }
    return out;
}

TEST(LinksHost, OnlyWebMailAndPhoneAddressesLeave) {
    struct Case {
        const char* address;
        Argv started;            // empty: refused
        const char* logged = "";  // the scheme named in the refusal
    };
    const Case cases[] = {
        {"https://exemple.fr/page?a=1", {"open", "https://exemple.fr/page?a=1"}},
        {"http://exemple.fr", {"open", "http://exemple.fr/"}},
        {"mailto:contact@exemple.fr", {"open", "mailto:contact@exemple.fr"}},
        {"tel:+33123456789", {"open", "tel:+33123456789"}},
        {"file:///root/Downloads/facture.desktop", {}, "file"},
        {"FILE:///etc/passwd", {}, "file"},
        {"javascript:alert(1)", {}, "javascript"},
        {"data:text/html,<script>alert(1)</script>", {}, "data"},
        {"blob:https://exemple.fr/0b5e", {}, "blob"},
        {"smb://serveur/partage", {}, "smb"},
        {"app-perso://ouvrir?x=1", {}, "app-perso"},
        {"--version", {}, "?"},
        {"pas une adresse", {}, "?"},
    };
    std::vector<std::string> addresses;
    std::multiset<Argv> started;
    std::multiset<std::string> refused;
    for (const auto& c : cases) {
        addresses.push_back(c.address);
        if (c.started.empty()) refused.insert(c.logged);
        else started.insert(c.started);
    }
    auto run = open_links(addresses, started.size(), refused.size());
    EXPECT_EQ(run.started, started);
    EXPECT_EQ(run.refused, refused);
    // An address handed to a program never reads as one of its options.
    for (const auto& argv : run.started) EXPECT_NE(argv.back()[0], '-') << argv.back();
}

TEST(LinksHost, ChromeGetsOnlyTheWebAddresses) {
    json chrome = {{"id", "chrome"}, {"name", "Chrome"}, {"kind", "chrome"}, {"profile", "Profile 1"}};
    auto run = open_links({"https://exemple.fr/", "mailto:contact@exemple.fr", "file:///etc/passwd"}, 2, 1,
                          json::array({chrome}));
    EXPECT_EQ(run.started, (std::multiset<Argv>{
                               {"open", "-na", "Google Chrome", "--args", "--profile-directory=Profile 1",
                                "https://exemple.fr/"},
                               {"open", "mailto:contact@exemple.fr"},
                           }));
    EXPECT_EQ(run.refused, std::multiset<std::string>{"file"});
}

}  // namespace
}  // namespace quilmera
