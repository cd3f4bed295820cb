// The menus on the real display: the menu bar of window "main" with its
// French texts and shortcuts, the predefined items acting natively, the
// context menu of a service at the pointer and the removal dialog.

#include <gtest/gtest.h>

#include <signal.h>

#include "support/display.hpp"
#include "support/gui_app.hpp"
#include "support/host_process.hpp"
#include "support/small_disk.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_windows.hpp"

namespace quilmera {
namespace {

namespace fs = std::filesystem;
using test::eventually;
using test::GuiApp;
using test::run_on_display;
using test::TempDir;
using test::VirtualDisplay;
using test::visible_windows;
using test::write_services;

const json kServices = json::parse(R"([
  {"id": "gmail", "name": "Gmail", "kind": "web", "url": "about:blank"},
  {"id": "site", "name": "<b>a_b</b>", "kind": "web", "url": "about:blank"},
  {"id": "pro", "name": "Pro", "kind": "chrome", "profile": "Profile 1", "profile_name": "Léa"}
])");

// The application's menus as shown: which are open, their items, the
// selected one.
json menus(GuiApp& app) { return app.control({{"windows", nullptr}})["ok"]; }

// Key presses in the menus through the display, one at a time: every key
// here opens, closes or moves through a menu, so each goes once the menus
// show the one before it.
void menu_keys(const VirtualDisplay& display, GuiApp& app, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        json before = menus(app);
        run_on_display(display, {"xdotool", "key", name});
        ASSERT_TRUE(eventually([&] { return menus(app) != before; })) << name;
    }
}

std::string first_window(const VirtualDisplay& display, GuiApp& app) {
    auto windows = visible_windows(display, app.pid());
    return windows.empty() ? "" : windows[0];
}

// The labels of the application's windows as shown; the menu bar's come
// with their submenus.
json window_labels(GuiApp& app, const std::function<bool(const json&)>& which) {
    json windows = app.control({{"windows", nullptr}})["ok"];
    for (const auto& window : windows)
        if (which(window)) return window["labels"];
    return nullptr;
}

std::vector<std::string> texts(const json& labels) {
    std::vector<std::string> out;
    for (const auto& label : labels) out.push_back(label["text"]);
    return out;
}

// The context menu of service "site" popped up at the pointer, once shown
// (null when none comes).
json popup_site_menu(const VirtualDisplay& display, GuiApp& app) {
    run_on_display(display, {"xdotool", "mousemove", "300", "200"});
    EXPECT_EQ(test::answer_value(app.eval("shell", "return await __QUILMERA__.core.invoke('service_menu', {id: 'site'})")),
              nullptr);
    json menu;
    eventually([&] {
        for (const auto& w : menus(app))
            if (w["popup"] == true) menu = w;
        return !menu.is_null();
    });
    return menu;
}

// "Supprimer « … »…" chosen in the open context menu: the removal dialog's
// window, once shown (empty when none comes).
std::string ask_removal(const VirtualDisplay& display, GuiApp& app) {
    menu_keys(display, app, {"Down", "Down", "Return"});
    return test::window_named(display, "Supprimer le service");
}

json service_ids(GuiApp& app) {
    return app.eval("shell", "return (await __QUILMERA__.core.invoke('get_services')).map(s => s.id)")["ok"];
}

// The service items of the menu bar's "Affichage", as shown.
std::vector<std::string> view_menu(GuiApp& app) {
    json bar = window_labels(app, [](const json& w) { return w["title"] == "Quilmera"; });
    return bar.is_array() && bar.size() > 2 ? texts(bar[2]["submenu"]) : std::vector<std::string>{};
}

TEST(GtkMenus, MenuBarShortcutsAndPredefinedItems) {
    VirtualDisplay display;
    TempDir home;
    test::WindowManager manager(display, home.path().string());
    write_services(home.path(), kServices);
    GuiApp app(display, {home.path()});
    ASSERT_TRUE(app.wait_loaded("shell")) << app.stderr_text();

    // The menu bar: four submenus in French; service names as typed.
    json bar = window_labels(app, [](const json& w) { return w["title"] == "Quilmera"; });
    ASSERT_EQ(texts(bar), (std::vector<std::string>{"Quilmera", "Édition", "Affichage", "Fenêtre"}));
    EXPECT_EQ(texts(bar[0]["submenu"]), (std::vector<std::string>{"À propos de Quilmera", "Ajouter un service…", "Réglages…",
                                                                  "Masquer Quilmera", "Masquer les autres", "Quitter Quilmera"}));
    EXPECT_EQ(texts(bar[1]["submenu"]), (std::vector<std::string>{"Annuler", "Rétablir", "Couper", "Copier", "Coller",
                                                                  "Tout sélectionner"}));
    EXPECT_EQ(bar[2]["submenu"], json::parse(R"([
        {"text": "Accueil", "accel": "<Primary>1"}, {"text": "Suivi WhatsApp", "accel": "<Primary>j"},
        {"text": "Gmail", "accel": "<Primary>2"}, {"text": "<b>a_b</b>", "accel": "<Primary>3"},
        {"text": "Pro", "accel": "<Primary>4"}, {"text": "Recharger le service", "accel": "<Primary>r"}])"));
    EXPECT_EQ(texts(bar[3]["submenu"]), (std::vector<std::string>{"Réduire", "Plein écran"}));
    EXPECT_EQ(bar[0]["submenu"][2]["accel"], "<Primary>comma");

    // Shortcuts typed on the keyboard reach the menu, even with a page focused.
    std::string window = first_window(display, app);
    ASSERT_FALSE(window.empty());
    run_on_display(display, {"xdotool", "windowactivate", "--sync", window});
    ASSERT_EQ(app.eval("shell", R"(
        window.shown = [];
        await __QUILMERA__.event.listen('active', e => shown.push(e.payload));
        const field = document.createElement('input');
        field.id = 'essai';
        field.value = 'bonjour';
        document.body.prepend(field);
        field.focus();
        return document.activeElement.id)")["ok"],
              "essai");
    auto shown = [&](const json& views) { return app.eval("shell", "return shown")["ok"] == views; };
    run_on_display(display, {"xdotool", "key", "ctrl+j"});
    EXPECT_TRUE(eventually([&] { return shown({"suivi"}); })) << app.eval("shell", "return shown");
    run_on_display(display, {"xdotool", "key", "ctrl+2"});
    EXPECT_TRUE(eventually([&] { return shown({"suivi", "gmail"}); })) << app.eval("shell", "return shown");

    // Editing items act on the focused page: select all, then cut. The home
    // view gives the shell page the keyboard back.
    run_on_display(display, {"xdotool", "key", "ctrl+1"});
    ASSERT_TRUE(eventually([&] { return app.eval("shell", "return shown")["ok"].size() == 3; }));
    ASSERT_EQ(test::answer_value(app.eval("shell", "document.getElementById('essai').focus()")), nullptr);
    menu_keys(display, app, {"F10", "Right", "Up", "Return"});  // Édition › Tout sélectionner
    EXPECT_TRUE(eventually([&] {
        return app.eval("shell", "const f = document.getElementById('essai'); return [f.selectionStart, f.selectionEnd]")
                   ["ok"] == json({0, 7});
    }));
    menu_keys(display, app, {"F10", "Right", "Down", "Down", "Down", "Return"});  // Édition › Couper
    EXPECT_TRUE(eventually([&] { return app.eval("shell", "return document.getElementById('essai').value")["ok"] == ""; }));

    // Fenêtre › Plein écran, twice; then Réduire.
    menu_keys(display, app, {"F10", "Left", "Up", "Return"});
    EXPECT_TRUE(eventually([&] { return app.eval("shell", "return innerWidth")["ok"] == 1600; }));
    menu_keys(display, app, {"F10", "Left", "Up", "Return"});
    EXPECT_TRUE(eventually([&] { return app.eval("shell", "return innerWidth")["ok"] == 1400; }));
    menu_keys(display, app, {"F10", "Left", "Down", "Return"});
    EXPECT_TRUE(eventually([&] { return visible_windows(display, app.pid()).empty(); }));

    // Masquer Quilmera hides (minimises) every window.
    run_on_display(display, {"xdotool", "windowactivate", "--sync", window});
    ASSERT_TRUE(eventually([&] { return visible_windows(display, app.pid()).size() == 1; }));
    menu_keys(display, app, {"F10", "Down", "Down", "Down", "Down", "Return"});
    EXPECT_TRUE(eventually([&] { return visible_windows(display, app.pid()).empty(); }));

    // Quitter Quilmera ends the application.
    pid_t pid = app.pid();
    run_on_display(display, {"xdotool", "windowactivate", "--sync", window});
    menu_keys(display, app, {"F10", "Up"});
    run_on_display(display, {"xdotool", "key", "Return"});  // nobody is left to show it
    EXPECT_TRUE(eventually([&] { return kill(pid, 0) != 0; }));
}

TEST(GtkMenus, ContextMenuAtThePointerAndTheRemovalDialog) {
    VirtualDisplay display;
    TempDir home;
    write_services(home.path(), kServices);
    GuiApp app(display, {home.path()});
    ASSERT_TRUE(app.wait_loaded("shell")) << app.stderr_text();

    json menu = popup_site_menu(display, app);
    ASSERT_FALSE(menu.is_null());
    EXPECT_EQ(texts(menu["labels"]), (std::vector<std::string>{"Recharger", "Supprimer « <b>a_b</b> »…"}));
    EXPECT_EQ(menu["x"], 300);
    EXPECT_EQ(menu["y"], 200);

    // "Supprimer « … »…" opens the dialog; Escape cancels it.
    std::string asked = ask_removal(display, app);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(texts(window_labels(app, [](const json& w) { return w["title"] == "Supprimer le service"; })),
              (std::vector<std::string>{"Supprimer « <b>a_b</b> » de Quilmera ?", "", "Supprimer", "Annuler"}));
    run_on_display(display, {"xdotool", "windowfocus", "--sync", asked, "key", "Escape"});
    EXPECT_TRUE(eventually([&] { return visible_windows(display, app.pid()).size() == 1; }));
    EXPECT_EQ(service_ids(app), json({"gmail", "site", "pro"}));

    // Confirmed: the service goes, from the list and from the menu bar.
    ASSERT_FALSE(popup_site_menu(display, app).is_null());
    asked = ask_removal(display, app);
    ASSERT_FALSE(asked.empty());
    run_on_display(display, {"xdotool", "windowfocus", "--sync", asked, "key", "Return"});
    EXPECT_TRUE(eventually([&] { return service_ids(app) == json({"gmail", "pro"}); })) << service_ids(app);
    EXPECT_TRUE(eventually([&] {
        return view_menu(app) == std::vector<std::string>{"Accueil", "Suivi WhatsApp", "Gmail", "Pro", "Recharger le service"};
    })) << app.control({{"windows", nullptr}});
}

// The data folder on a full disk: the confirmed removal is refused, a
// native dialog says why, and the service stays in the list, in the menu
// bar, with its page, and in services.json.
TEST(GtkMenus, ARemovalTheDiskRefusesIsShownInADialog) {
    QUILMERA_NEED_SMALL_DISKS();
    VirtualDisplay display;
    TempDir home;
    TempDir store;  // on the machine's disk: its writes would take the room the test leaves
    write_services(home.path(), kServices);
    const fs::path data = test::data_folder(home.path());
    fs::create_directory_symlink(store.path(), data / "whatsapp");
    test::SmallDisk disk(data, 1 << 20);
    GuiApp app(display, {home.path()});
    ASSERT_TRUE(app.wait_loaded("shell")) << app.stderr_text();
    auto site_page = [&] { return test::answer_value(app.eval("site", "return location.href")); };
    ASSERT_TRUE(eventually([&] { return site_page() == "about:blank"; })) << site_page();
    const std::string before = test::read_file(data / "services.json");  // as the start wrote it back
    disk.fill();

    ASSERT_FALSE(popup_site_menu(display, app).is_null());
    std::string asked = ask_removal(display, app);
    ASSERT_FALSE(asked.empty());
    run_on_display(display, {"xdotool", "windowfocus", "--sync", asked, "key", "Return"});
    const std::vector<std::string> refused{"Service non supprimé : services.json : le disque est plein", "", "OK"};
    auto shown = [&] { return texts(window_labels(app, [](const json& w) { return w["title"] == "Supprimer le service"; })); };
    ASSERT_TRUE(eventually([&] { return shown() == refused; })) << app.control({{"windows", nullptr}});

    // The removal dialog has gone: this one is the error's, and OK closes it.
    std::string told = test::window_named(display, "Supprimer le service");
    ASSERT_FALSE(told.empty());
    run_on_display(display, {"xdotool", "windowfocus", "--sync", told, "key", "Return"});
    EXPECT_TRUE(eventually([&] { return visible_windows(display, app.pid()).size() == 1; }));

    EXPECT_EQ(service_ids(app), json({"gmail", "site", "pro"}));
    EXPECT_EQ(view_menu(app), (std::vector<std::string>{"Accueil", "Suivi WhatsApp", "Gmail", "<b>a_b</b>", "Pro",
                                                        "Recharger le service"}));
    EXPECT_EQ(site_page(), "about:blank");
    EXPECT_EQ(test::read_file(data / "services.json"), before);
    EXPECT_NE(test::web_log(home.path()).find(" [app] liste des services non enregistrée : services.json : le disque est plein"),
              std::string::npos);
}

}  // namespace
}  // namespace quilmera
