// Links that a service page opens in new windows, in the real application,
// clicked as a person clicks (through the display server): the desktop's
// handler is a witness program that records what it is asked to open, so a
// refused link shows as nothing started.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <sstream>
#include <thread>

#include "support/display.hpp"
#include "support/gui_app.hpp"
#include "support/link_flood.hpp"
#include "support/page_input.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/web_server.hpp"

namespace quilmera {
namespace {

namespace fs = std::filesystem;
using test::eventually;
using test::GuiApp;
using test::TempDir;
using test::VirtualDisplay;
using test::WebServer;
using test::witnessed;

// The page of the web service "site", in view, with the witness as the
// desktop's browser.
class LinkPage {
public:
    explicit LinkPage(const std::string& query = "")
        : certificate_(certs_.path()),
          server_({{"/page.html", {"text/html", test::kLinkFloodPage}}}, &certificate_),
          record_(home_.path() / "ouvert.txt"),
          app_(display_, options(query)) {
        if (!app_.wait_loaded("site")) throw std::runtime_error("the page never loaded: " + app_.stderr_text());
        // The shell page shows the first service once it has started.
        bool in_view = eventually(
            [&] { return app_.control({{"bounds", "site"}}).value("ok", json()).value("x", 0.0) == 72; });
        if (!in_view) throw std::runtime_error("the service never came into view");
        input_.emplace(display_, app_);
    }

    GuiApp& app() { return app_; }
    test::PageInput& input() { return *input_; }
    std::string url(const std::string& path) const { return server_.url(path); }
    std::vector<std::string> launched() const { return witnessed(record_); }
    std::string log() const { return test::web_log(home_.path()); }

    // The value of a page expression once it is truthy (null after 25 s).
    json until(const std::string& expression, const std::string& webview = "site") {
        return test::answer_value(app_.eval(
            webview, "const f = () => (" + expression +
                         ");\nfor (const end = performance.now() + 25000; ;) { const v = f(); if (v) return v; "
                         "if (performance.now() > end) return null; await new Promise(r => setTimeout(r, 20)); }"));
    }

    // How many requests the log says were refused for want of an action of
    // the user's.
    long refused_without_user() const {
        long refused = 0;
        std::istringstream lines(log());
        const std::string tail = " lien(s) refusé(s) sans action de l’utilisateur";
        for (std::string line; std::getline(lines, line);)
            if (auto at = line.find(" [app] "); at != std::string::npos && line.ends_with(tail))
                refused += std::stol(line.substr(at + 7));
        return refused;
    }

private:
    test::GuiAppOptions options(const std::string& query) {
        test::install_witness(home_.path(), record_);
        test::write_file(home_.path() / "Library/Application Support/com.quilmera.app/settings.json",
                         R"({"prenom": "", "projets": "", "partage": "", "configure": true})");
        test::write_services(home_.path(), json::array({{{"id", "site"}, {"name", "Site"}, {"kind", "web"},
                                                         {"url", server_.url("/page.html" + query)}}}));
        auto env = test::witness_env(home_.path());
        env["QUILMERA_TEST_TLS_CERT"] = certificate_.cert.string();
        return {home_.path(), env};
    }

    TempDir certs_;
    test::TestCertificate certificate_;
    WebServer server_;
    TempDir home_;
    fs::path record_;
    VirtualDisplay display_;
    GuiApp app_;
    std::optional<test::PageInput> input_;
};

TEST(GtkLinks, APagesOwnScriptOpensNothingWithoutTheUser) {
    LinkPage page("?ms=3000");
    ASSERT_EQ(test::answer_value(page.app().eval("site", "window.go = true; return null")), nullptr);
    ASSERT_EQ(page.until("window.ownFlood?.done"), true);
    // A click of the user's after it opens its link: whatever the page asked
    // for before would have gone first.
    ASSERT_TRUE(page.input().click("#ouvrir", 1, "site"));
    ASSERT_TRUE(eventually([&] { return !page.launched().empty(); }));
    EXPECT_EQ(page.launched(), std::vector<std::string>{page.url("/fenetre")});
}

TEST(GtkLinks, OneClickOpensOneLinkWhateverItsHandlerClicksAndTheAppKeepsAnswering) {
    LinkPage page("?n=1000");
    const pid_t pid = page.app().pid();
    // The shell page's calls, one after the other, for as long as the test
    // watches; each round trip kept.
    ASSERT_EQ(test::answer_value(page.app().eval("shell", R"(
        window.trips = [];
        window.watching = true;
        (async () => {
          while (window.watching) {
            const start = performance.now();
            await __QUILMERA__.core.invoke('get_services');
            window.trips.push(performance.now() - start);
          }
        })();
        return null;)")),
              nullptr);
    std::atomic<bool> sampling = true;
    std::atomic<int> peak_threads = test::thread_count(pid);
    std::thread sampler([&] {
        while (sampling) {
            peak_threads = std::max(peak_threads.load(), test::thread_count(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    ASSERT_TRUE(page.input().click("#flot", 1, "site"));
    EXPECT_EQ(page.until("window.flood?.done && window.flood.n"), 1000);
    // Every request but the first is refused, and told once they stop.
    EXPECT_TRUE(eventually([&] { return page.refused_without_user() == 999 && !page.launched().empty(); }))
        << page.refused_without_user() << " refused\n" << page.log();
    sampling = false;
    sampler.join();
    json trips = test::answer_value(page.app().eval("shell", "window.watching = false; return window.trips"));
    ASSERT_TRUE(trips.is_array()) << trips;
    EXPECT_GT(trips.size(), 0u);
    double worst = 0;
    for (const auto& trip : trips) worst = std::max(worst, trip.get<double>());

    EXPECT_EQ(page.launched(), std::vector<std::string>{page.url("/flot/0")});
    EXPECT_LE(worst, 500) << trips.size() << " calls";
    EXPECT_LE(peak_threads, 60);

    // The user's next click, on an ordinary link, opens it.
    ASSERT_TRUE(page.input().click("#lien", 1, "site"));
    EXPECT_TRUE(eventually([&] { return page.launched().size() == 2; }));
    EXPECT_EQ(page.launched().back(), page.url("/ordinaire"));
}

TEST(GtkLinks, MiddleClickCtrlClickAndEnterOnALinkAreTheUsersToo) {
    LinkPage page;
    const std::string link = page.url("/ordinaire");
    auto opened = [&](std::size_t count) {
        return eventually([&] { return page.launched().size() == count; }) && page.launched().back() == link;
    };
    ASSERT_TRUE(page.input().click("#lien", 2, "site"));
    EXPECT_TRUE(opened(1)) << page.log();
    // The keys go to the link: a script's focus is no action of the user's.
    ASSERT_EQ(page.until("(document.getElementById('lien').focus(), document.activeElement.id === 'lien')"), true);
    page.input().keys({"Return"});
    EXPECT_TRUE(opened(2)) << page.log();
    ASSERT_TRUE(page.input().click("#lien", 1, "site", "ctrl"));
    EXPECT_TRUE(opened(3)) << page.log();
}

TEST(GtkLinks, AFileAddressOpensNothingAndIsLogged) {
    LinkPage page;
    ASSERT_TRUE(page.input().click("#fichier", 1, "site"));
    // A web address after it shows that the witness does get what is opened.
    ASSERT_TRUE(page.input().click("#ouvrir", 1, "site"));
    const std::string refused = " [app] lien refusé : file\n";
    EXPECT_TRUE(eventually([&] { return !page.launched().empty() && page.log().find(refused) != std::string::npos; }))
        << page.log();
    EXPECT_EQ(page.launched(), std::vector<std::string>{page.url("/fenetre")});

    std::string log = page.log();
    auto first = log.find(refused);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(refused, first + 1), std::string::npos) << log;
}

}  // namespace
}  // namespace quilmera
