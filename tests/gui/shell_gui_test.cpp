// The real GTK platform, checked from outside: the window, the app's own
// page, the bridge both ways, and a screenshot.

#include <gtest/gtest.h>

#include <sstream>

#include "support/display.hpp"
#include "support/gui_app.hpp"
#include "support/temp_dir.hpp"

namespace quilmera {
namespace {

using test::GuiApp;
using test::run_on_display;
using test::TempDir;
using test::VirtualDisplay;

std::string web_log(const TempDir& home) { return test::read_file(home.path() / "Library/Logs/Quilmera/web.log"); }

TEST(GtkShell, WindowPageBridgeAndScreenshot) {
    VirtualDisplay display;
    TempDir home;
    GuiApp app(display, {home.path()});
    ASSERT_TRUE(app.wait_loaded("shell")) << app.stderr_text();

    // The window: its title, and an inner size of 1400 x 900 under the menu bar.
    std::string ids = run_on_display(display, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(app.pid()), "--name",
                                               "^Quilmera$"});
    ASSERT_FALSE(ids.empty());
    std::string window = ids.substr(0, ids.find('\n'));
    std::string geometry = run_on_display(display, {"xdotool", "getwindowgeometry", window});
    int width = 0, height = 0;
    auto at = geometry.find("Geometry: ");
    ASSERT_NE(at, std::string::npos) << geometry;
    std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &width, &height);
    EXPECT_EQ(width, 1400);
    EXPECT_GT(height, 900);  // the menu bar sits above the pages
    EXPECT_EQ(app.eval("shell", "return [innerWidth, innerHeight]"), json({{"id", 1}, {"ok", {1400, 900}}}));

    // The page's call reached the core: its js_log line.
    EXPECT_NE(web_log(home).find(" [shell] page d’accueil chargée\n"), std::string::npos);

    // An event with an awkward payload reaches the page's listener intact.
    json payload{{"t", "a \"b\" </script> é \u2028 \\"}, {"n", -3}};
    EXPECT_EQ(app.control({{"emit", "hello"}, {"payload", payload}})["ok"], true);
    auto received = app.eval("shell", "await new Promise(r => setTimeout(r, 100)); return window.received");
    EXPECT_EQ(received["ok"], json::array({payload}));

    // A late answer from another thread, a refusal, and channel messages in order.
    EXPECT_EQ(app.eval("shell", "return await __quilmeraTest.invoke('wa_draft', {chatId: 'c', instruction: 'x'})")["ok"],
              "brouillon : x");
    EXPECT_EQ(app.eval("shell", "return await __quilmeraTest.invoke('nope').catch(e => 'refus : ' + e)")["ok"],
              "refus : Command nope not found");
    auto channel = app.eval("shell", R"(
        const got = [];
        await __quilmeraTest.invoke('pty_spawn', {id: 1, cwd: '/', cols: 80, rows: 24,
                                                  onData: __quilmeraTest.channel(4, m => got.push(m))});
        await new Promise(r => setTimeout(r, 300));
        return got;)");
    EXPECT_EQ(channel["ok"], json::parse(R"([{"n":0},{"n":1},{"n":2}])"));

    // A message without the web view's token is refused and reaches nothing.
    auto forged = app.eval("shell", R"(
        return await window.webkit.messageHandlers.quilmera
            .postMessage(JSON.stringify({token: 'devine', cmd: 'js_log', args: {msg: 'contrefait'}}))
            .then(t => JSON.parse(t)))");
    EXPECT_EQ(forged["ok"], json({{"err", "message refusé : jeton absent ou invalide"}}));
    EXPECT_EQ(web_log(home).find("contrefait"), std::string::npos);

    // What the display shows is not blank.
    auto shot = home.path() / "shot.png";
    run_on_display(display, {"import", "-window", "root", shot.string()});
    std::string colours = run_on_display(display, {"identify", "-format", "%k", shot.string()});
    EXPECT_GT(std::atoi(colours.c_str()), 8) << colours;
}

}  // namespace
}  // namespace quilmera
