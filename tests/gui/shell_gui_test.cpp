// The application on the real GTK platform, checked from outside: window
// "main" and the shell page, the bridge both ways, close and reopen, and a
// screenshot.

#include <gtest/gtest.h>

#include "support/display.hpp"
#include "support/gui_app.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace quilmera {
namespace {

using test::eventually;
using test::GuiApp;
using test::run_on_display;
using test::TempDir;
using test::VirtualDisplay;
using test::visible_windows;
using test::web_log;

TEST(GtkShell, WindowMainShellPageAndBridge) {
    VirtualDisplay display;
    TempDir home;
    GuiApp app(display, {home.path()});
    ASSERT_TRUE(app.wait_loaded("shell")) << app.stderr_text();

    // Window "main": its title, and 1400 x 900 for the pages under the menu bar.
    auto windows = visible_windows(display, app.pid());
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(run_on_display(display, {"xdotool", "getwindowname", windows[0]}), "Quilmera\n");
    std::string geometry = run_on_display(display, {"xdotool", "getwindowgeometry", windows[0]});
    int width = 0, height = 0;
    auto at = geometry.find("Geometry: ");
    ASSERT_NE(at, std::string::npos) << geometry;
    std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &width, &height);
    EXPECT_EQ(width, 1400);
    EXPECT_GE(height, 900);
    EXPECT_EQ(app.eval("shell", "return [innerWidth, innerHeight, location.href]")["ok"],
              json({1400, 900, "quilmera://localhost/index.html"}));

    // The page's calls reach the core, after the access check.
    EXPECT_EQ(test::answer_value(app.eval("shell",
                                          "return await __QUILMERA__.core.invoke('js_log', {msg: 'depuis la page'})")),
              nullptr);
    EXPECT_NE(web_log(home.path()).find(" [shell] depuis la page\n"), std::string::npos);
    EXPECT_NE(app.stderr_text().find("[ui] depuis la page\n"), std::string::npos);
    EXPECT_EQ(app.eval("shell", "return await __QUILMERA__.core.invoke('wa_popup_ok', {mode: 'libre', key: ''})"
                                ".catch(e => 'refus : ' + e)")["ok"],
              "refus : Command wa_popup_ok not allowed by ACL");
    EXPECT_TRUE(eventually([&] {
        return web_log(home.path()).find(" [app] autorisation notifications/pastilles : ") != std::string::npos;
    })) << web_log(home.path());

    // Events: one sent before the page listens is lost; an awkward payload
    // arrives intact. Events arrive in the order sent: once the last one is
    // there, no other came before it.
    json payload{{"t", "a \"b\" </script> é \u2028 \\"}, {"n", -3}};
    EXPECT_EQ(app.control({{"emit", "essai"}, {"payload", "trop tôt"}})["ok"], true);
    EXPECT_EQ(test::answer_value(app.eval("shell", R"(
        window.got = [];
        window.last = new Promise(done => __QUILMERA__.event.listen('essai', e => {
            got.push(e.payload);
            if (e.payload === 'dernier') done();
        }));)")),
              nullptr);
    EXPECT_EQ(app.control({{"emit", "essai"}, {"payload", payload}})["ok"], true);
    EXPECT_EQ(app.control({{"emit", "essai"}, {"payload", "dernier"}})["ok"], true);
    EXPECT_EQ(app.eval("shell", "await last; return got")["ok"], json::array({payload, "dernier"}));

    // A streaming channel: a terminal session's output reaches the page.
    auto output = app.eval("shell", R"(
        let channel;
        const first = new Promise(got => channel = new __QUILMERA__.core.Channel(got));
        await __QUILMERA__.core.invoke('pty_spawn', {id: 7, cwd: '/', cols: 80, rows: 24, onData: channel});
        const chunk = await first;
        await __QUILMERA__.core.invoke('pty_kill', {id: 7});
        return chunk !== undefined;)");
    EXPECT_EQ(output["ok"], true) << output;

    // A late answer, from a worker thread: the draft of a conversation the
    // store does not know fails with the store's own text.
    auto draft = app.eval("shell", "return await __QUILMERA__.core.invoke('wa_draft', "
                                   "{chatId: 'inconnu', instruction: ''}).then(() => 'ok', e => e)");
    ASSERT_TRUE(draft["ok"].is_string()) << draft;
    EXPECT_FALSE(draft["ok"].get<std::string>().empty());
    EXPECT_EQ(draft["ok"].get<std::string>().find("aucune réponse"), std::string::npos);

    // The summary window: its own window and page, all of it the page's (the
    // menu bar stays in window "main"), closed by its page.
    EXPECT_EQ(test::answer_value(app.eval("shell",
                                          "return await __QUILMERA__.core.invoke('wa_resume_open', {day: null})")), nullptr);
    ASSERT_TRUE(app.wait_loaded("resume")) << app.stderr_text();
    auto both = visible_windows(display, app.pid());
    ASSERT_EQ(both.size(), 2u);
    std::string resume_window;
    for (const auto& window : both)
        if (run_on_display(display, {"xdotool", "getwindowname", window}) == "Résumés WhatsApp\n") resume_window = window;
    ASSERT_FALSE(resume_window.empty());
    std::string resume_geometry = run_on_display(display, {"xdotool", "getwindowgeometry", resume_window});
    EXPECT_NE(resume_geometry.find("Geometry: 760x780\n"), std::string::npos) << resume_geometry;
    EXPECT_EQ(app.eval("resume", "return [innerWidth, innerHeight]")["ok"], json({760, 780}));
    json shown = app.control({{"windows", nullptr}})["ok"];
    auto labels_of = [&](const std::string& title) {
        for (const auto& window : shown)
            if (window["title"] == title) return window["labels"];
        return json();
    };
    EXPECT_EQ(labels_of("Résumés WhatsApp"), json::array());
    EXPECT_EQ(labels_of("Quilmera").size(), 4u);  // the four menus of the bar
    app.eval("resume", "__QUILMERA__.core.invoke('wa_popup_ok', {mode: 'libre', key: ''})");
    EXPECT_TRUE(eventually([&] { return visible_windows(display, app.pid()).size() == 1; }));

    // A message dialog answers with the button pressed, on a thread of its own.
    int asked = app.send({{"dialog", {{"title", "Supprimer le service"}, {"message", "Supprimer « Gmail » de Quilmera ?"},
                                      {"buttons", {"Supprimer", "Annuler"}}}}});
    std::string dialog = test::window_named(display, "Supprimer le service");
    ASSERT_FALSE(dialog.empty());
    run_on_display(display, {"xdotool", "windowfocus", "--sync", dialog, "key", "Return"});
    auto answer = app.wait_line([asked](const json& l) { return l.contains("id") && l["id"] == asked; });
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["ok"], "Supprimer");

    // A flood of calls is answered, every one.
    EXPECT_EQ(app.eval("shell", "return (await Promise.all(Array.from({length: 2000}, "
                                "() => __QUILMERA__.core.invoke('get_services')))).length")["ok"],
              2000);

    // The open panel is the platform's, after the access check; cancelled, it answers null.
    int panel = app.send({{"eval", "return await __QUILMERA__.dialog.open({directory: true, title: 'Choisir un dossier'})"},
                          {"webview", "shell"}});
    std::string chooser = test::window_named(display, "Choisir un dossier");
    ASSERT_FALSE(chooser.empty());
    run_on_display(display, {"xdotool", "windowfocus", "--sync", chooser, "key", "Escape"});
    auto cancelled = app.wait_line([panel](const json& l) { return l.contains("id") && l["id"] == panel; });
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(test::answer_value(*cancelled), nullptr);

    // The page's scripts have no message handler of their own to post a
    // forged message to: only the bridge's relay reaches the core.
    EXPECT_EQ(app.eval("shell", "return typeof window.webkit")["ok"], "undefined");

    // What the display shows is not blank.
    auto shot = home.path() / "shot.png";
    run_on_display(display, {"import", "-window", "root", shot.string()});
    EXPECT_GT(std::atoi(run_on_display(display, {"identify", "-format", "%k", shot.string()}).c_str()), 8);

    // Closing hides the window; launching the application again brings it back.
    EXPECT_EQ(app.control({{"close", "main"}})["ok"], true);
    EXPECT_TRUE(eventually([&] { return visible_windows(display, app.pid()).empty(); }));
    EXPECT_EQ(app.eval("shell", "return 'vivant'")["ok"], "vivant");
    run_on_display(display, {"env", "HOME=" + home.path().string(), "DBUS_SESSION_BUS_ADDRESS=" + app.bus_address(),
                             QUILMERA_GUI_APP});
    EXPECT_TRUE(eventually([&] { return visible_windows(display, app.pid()).size() == 1; }));
}

}  // namespace
}  // namespace quilmera
