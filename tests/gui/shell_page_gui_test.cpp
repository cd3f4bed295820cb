// The shell page in the real engine, driven from outside: the sidebar and its
// badges, the home pane, the browser bar, the add-service dialog, the setup
// overlay, and the terminal tabs with a real zsh. Keys and clicks go through
// the display where the native path matters.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/display.hpp"
#include "support/gui_app.hpp"
#include "support/page_input.hpp"
#include "support/process_state.hpp"
#include "support/small_disk.hpp"
#include "support/temp_dir.hpp"
#include "support/web_server.hpp"
#include "support/x11_windows.hpp"

namespace quilmera {
namespace {

namespace fs = std::filesystem;
using test::GuiApp;
using test::run_on_display;
using test::TempDir;
using test::VirtualDisplay;
using test::visible_windows;
using test::WebServer;
using test::web_log;
using test::write_file;
using test::write_services;

// A small PNG, served as a site's favicon.
std::string png_icon() {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
    gdk_pixbuf_fill(pixbuf, 0x25d366ff);
    gchar* bytes = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &bytes, &size, "png", nullptr, nullptr);
    std::string png(bytes, size);
    g_free(bytes);
    g_object_unref(pixbuf);
    return png;
}

const fs::path kDataFolder = "Library/Application Support/com.quilmera.app";

void write_settings(const fs::path& home, const json& settings) {
    write_file(home / kDataFolder / "settings.json", dump_json(settings));
}

json configured(const std::string& prenom = "", const std::string& projets = "", const std::string& partage = "") {
    return {{"prenom", prenom}, {"projets", projets}, {"partage", partage}, {"configure", true}};
}

json web(const std::string& id, const std::string& name, const std::string& url) {
    return {{"id", id}, {"name", name}, {"kind", "web"}, {"url", url}};
}

// A local https site that the test build trusts.
struct Site {
    explicit Site(std::map<std::string, WebServer::Page> pages) : server(std::move(pages), &certificate) {}
    std::map<std::string, std::string> env() const { return {{"QUILMERA_TEST_TLS_CERT", certificate.cert.string()}}; }

    TempDir certs;
    test::TestCertificate certificate{certs.path()};
    WebServer server;
};

// The app on its display, with helpers to wait for the page and to act on it
// as a user does.
class ShellPage {
public:
    ShellPage(const VirtualDisplay& display, const fs::path& home, std::map<std::string, std::string> env = {})
        : display_(display), app_(display, {home, std::move(env)}) {
        if (!app_.wait_loaded("shell")) throw std::runtime_error("shell page never loaded: " + app_.stderr_text());
        // The page has run its start once the sidebar knows the services.
        until("document.querySelector('[data-id=claude] svg') && window.__quilmeraTest?.shell?.services");
        input_.emplace(display_, app_);
    }

    GuiApp& app() { return app_; }
    test::PageInput& input() { return *input_; }
    const std::string& window() const { return input_->window(); }

    // `shell` in the body names the shell page's test hooks.
    json eval(const std::string& body, const std::string& webview = "shell") {
        json answer = app_.eval(webview, "const shell = window.__quilmeraTest?.shell;\n" + body);
        EXPECT_TRUE(answer.contains("ok")) << answer;
        return answer.value("ok", json());
    }

    // The value of a page expression once it is truthy (null after 25 s,
    // within the evaluation's own time).
    json until(const std::string& expression, const std::string& webview = "shell") {
        return eval("const f = () => (" + expression +
                        ");\n"
                        "for (const end = performance.now() + 25000; ;) { const v = f(); if (v) return v; "
                        "if (performance.now() > end) return null; await new Promise(r => setTimeout(r, 20)); }",
                    webview);
    }

    // From now on, the ids the page asks the core to show, in window.shown.
    void record_shown() {
        eval(R"(
            window.shown = [];
            const invoke = __QUILMERA__.core.invoke;
            __QUILMERA__.core.invoke = (cmd, args) => {
                if (cmd === 'show_service') shown.push(args.id);
                return invoke(cmd, args);
            };)");
    }

    bool emit(const std::string& event, const json& payload) {
        return app_.control({{"emit", event}, {"payload", payload}})["ok"] == true;
    }

    // A mouse click in the middle of the element that `selector` names, in
    // the shell page or in a service's page where the core placed it.
    void click(const std::string& selector, int button = 1, const std::string& webview = "shell") {
        ASSERT_TRUE(input_->click(selector, button, webview)) << selector;
    }

    // A click in a field of the shell page, once the keys go there: keys
    // sent before the page has handled the click would reach the element
    // that had them.
    void click_field(const std::string& selector) {
        click(selector);
        ASSERT_EQ(until("document.hasFocus() && document.activeElement === document.querySelector(" +
                        dump_json(json(selector)) + ")"),
                  true)
            << selector;
    }

    // The window loses the keyboard focus to another application's window,
    // then gets it back.
    void leave_and_come_back() {
        test::X11Connection x(display_);
        test::ClientWindow other(x, "autre", "Autre application");
        run_on_display(display_, {"xdotool", "windowfocus", "--sync", std::to_string(other.id())});
        run_on_display(display_, {"xdotool", "windowfocus", "--sync", window()});
    }

    // Keys go where the window's focus is; the window got it at start.
    void type(const std::string& text) { input_->type(text); }
    void keys(const std::vector<std::string>& names) { input_->keys(names); }

    // The window as an image; into $QUILMERA_SCREENSHOTS when set, for a look by eye.
    fs::path screenshot(const fs::path& fallback_folder, const std::string& name) {
        const char* folder = std::getenv("QUILMERA_SCREENSHOTS");
        fs::path file = (folder && *folder ? fs::path(folder) : fallback_folder) / name;
        input_->rest_pointer();
        run_on_display(display_, {"import", "-window", window(), file.string()});
        return file;
    }

private:
    const VirtualDisplay& display_;
    GuiApp app_;
    std::optional<test::PageInput> input_;
};

// ---- Sidebar, icons, badges ----

TEST(ShellPage, SidebarOrdersServicesShowsShortcutsIconsAndBadges) {
    Site site({{"/page.html", {"text/html", "<title>a</title>"}}, {"/favicon.ico", {"image/png", png_icon()}}});
    WebServer& with_icon = site.server;
    WebServer without_icon({{"/page.html", {"text/html", "<title>c</title>"}}}, &site.certificate);
    TempDir home;
    write_settings(home.path(), configured());
    json app_kind = {{"kind", "app"}, {"app", "/Applications/Outil.app"}};
    auto app_service = [&](const std::string& id, const std::string& name) {
        json s = app_kind;
        s["id"] = id;
        s["name"] = name;
        return s;
    };
    write_services(home.path(),
                   json::array({web("a", "Alpha", with_icon.url("/page.html")), app_service("b", "Bêta"),
                                web("c", "Gamma", without_icon.url("/page.html")),
                                {{"id", "chrome"}, {"name", "Chrome – Perso"}, {"kind", "chrome"},
                                 {"profile", "Default"}, {"profile_name", "Perso"}, {"icon", "chrome"}},
                                app_service("s1700000000000", "  zèbre"),
                                app_service("x1", "<img src=x onerror=\"window.pwned=1\">"),
                                app_service("x2", "Deux"), app_service("x3", "Trois"), app_service("x4", "Quatre")}));
    VirtualDisplay display;
    ShellPage page(display, home.path(), site.env());

    // Web services first, a separator, then the others; shortcuts by list
    // position, none from the ninth service on.
    EXPECT_EQ(page.until("document.getElementById('services').children.length === 10 && "
                         "[...document.getElementById('services').children].map(e => e.classList.contains('sep') "
                         "? '|' : [...e.classList].filter(c => c !== 'active').join(' ') + ' ' + e.dataset.id + ' ' + e.title)"),
              json({"svc web a Alpha (⌘2)", "svc web c Gamma (⌘4)", "|", "svc app b Bêta (⌘3)",
                    "svc chrome chrome Chrome – Perso (⌘5)", "svc app s1700000000000   zèbre (⌘6)",
                    "svc app x1 <img src=x onerror=\"window.pwned=1\"> (⌘7)", "svc app x2 Deux (⌘8)",
                    "svc app x3 Trois (⌘9)", "svc app x4 Quatre"}));
    EXPECT_EQ(page.eval("return document.querySelector('[data-id=suivi]').hidden"), true);

    // The page opens on its first web service.
    EXPECT_EQ(page.until("shell.current === 'a' && document.querySelector('#sidebar .active').dataset.id"), "a");

    // Icons: built-in, favicon, favicon failing to the letter, letter colours.
    EXPECT_EQ(page.until("document.querySelector('[data-id=c] .letter')?.textContent"), "G");
    EXPECT_EQ(page.eval(R"(
        const a = document.querySelector('[data-id=a] img.favicon');
        if (a && !a.complete) await new Promise(r => a.onload = r);
        const z = document.querySelector('[data-id=s1700000000000] .letter');
        return [a ? a.naturalWidth : 'pas de favicon',
                !!document.querySelector('[data-id=chrome] svg.ico'),
                z.textContent, getComputedStyle(z).backgroundColor,
                document.querySelector('[data-id=x1] .letter').textContent])"),
              json({16, true, "Z", "rgb(95, 209, 209)", "<"}));

    // A name that looks like markup stays text, in the sidebar and on the home pane.
    page.emit("active", "claude");
    EXPECT_EQ(page.until("[...document.querySelectorAll('#home-grid .tile-name')].map(e => e.textContent).join('|')"),
              "Alpha|Bêta|Gamma|Chrome – Perso|  zèbre|<img src=x onerror=\"window.pwned=1\">|Deux|Trois|Quatre|Ajouter");
    EXPECT_EQ(page.eval("return [document.querySelectorAll('img:not(.favicon)').length, "
                        "window.pwned === undefined]"),
              json({0, true}));

    // Badges: capped at 99+, hidden at 0, an unknown id changes nothing.
    auto badge = [&] {
        return page.eval("const b = document.querySelector('[data-id=a] .badge'); "
                         "return [b.textContent, b.classList.contains('on'), getComputedStyle(b).display]");
    };
    page.emit("badge", json::array({"a", 100}));
    EXPECT_EQ(page.until("document.querySelector('[data-id=a] .badge').textContent === '99+'"), true);
    EXPECT_EQ(badge(), json({"99+", true, "block"}));
    page.emit("badge", json::array({"a", 7}));
    page.emit("badge", json::array({"a", 0}));
    EXPECT_EQ(page.until("document.querySelector('[data-id=a] .badge').textContent === '0'"), true);
    EXPECT_EQ(badge(), json({"0", false, "none"}));
    // Events reach the page in order: once a later one has, so has the
    // badge of an unknown id. (The follow-up's own badge is the core's to
    // set, whenever its first scan ends.)
    page.emit("badge", json::array({"inconnu", 5}));
    page.emit("page-url", json::array({"repere", "https://exemple.fr/"}));
    EXPECT_EQ(page.until("shell.pageUrls.repere && [...document.querySelectorAll('.badge.on, .badge:not(:empty)')]"
                         ".filter(b => !(b.closest('[data-id=suivi]') && b.textContent === '0')).length"),
              1);  // the "0" of service a, hidden

    // Clicks on the display: a web service takes the highlight, a Chrome
    // profile leaves it where it was (the page has done with the click once
    // it asked the core to show the profile).
    page.click("[data-id=c]");
    EXPECT_EQ(page.until("shell.current === 'c' && document.querySelector('#sidebar .active').dataset.id"), "c");
    page.record_shown();
    page.click("[data-id=chrome]");
    EXPECT_EQ(page.until("shown.includes('chrome') && "
                         "[shell.current, [...document.querySelectorAll('#sidebar .active')].map(e => e.dataset.id)]"),
              json({"c", {"c"}}));
}

TEST(ShellPage, HomePaneGreetsAndTilesTheServices) {
    Site site({{"/page.html", {"text/html", "<title>s</title>"}}});
    WebServer& server = site.server;
    TempDir home;
    write_settings(home.path(), configured("Milsa"));
    json whatsapp = web("whatsapp", "WhatsApp", server.url("/page.html"));
    whatsapp["icon"] = "whatsapp";
    json gmail = web("gmail", "Gmail", server.url("/page.html"));
    gmail["icon"] = "gmail";
    write_services(home.path(), json::array({whatsapp, gmail, web("site", "Atelier", server.url("/page.html"))}));
    VirtualDisplay display;
    ShellPage page(display, home.path(), site.env());

    EXPECT_EQ(page.until("shell.current === 'whatsapp'"), true);
    page.click("[data-id=claude]");
    EXPECT_EQ(page.until("shell.current === 'claude' && document.body.dataset.view"), "claude");
    EXPECT_EQ(page.until("document.getElementById('home-title').textContent === 'Bonjour Milsa' && "
                         "[...document.querySelectorAll('#home-grid .tile-name')].map(e => e.textContent)"),
              json({"Suivi WhatsApp", "WhatsApp", "Gmail", "Atelier", "Ajouter"}));
    EXPECT_EQ(page.eval("return [document.querySelector('[data-id=suivi]').hidden, "
                        "getComputedStyle(document.getElementById('suivi')).display, "
                        "getComputedStyle(document.getElementById('claude')).display]"),
              json({false, "none", "block"}));

    // The follow-up pane replaces the home pane and is told it is shown.
    EXPECT_EQ(page.eval(R"(
        window.shown = 0;
        addEventListener('suivi-shown', () => shown++);
        document.querySelector('#home-grid .tile').click();
        return [shown, document.body.dataset.view, getComputedStyle(document.getElementById('claude')).display,
                getComputedStyle(document.getElementById('suivi')).gridTemplateColumns.endsWith(' 400px'),
                document.querySelector('#sidebar .active').dataset.id])"),
              json({1, "suivi", "none", true, "suivi"}));
    page.emit("active", "claude");
    page.emit("badge", json::array({"whatsapp", 3}));
    page.emit("badge", json::array({"suivi", 12}));
    EXPECT_EQ(page.until("document.querySelectorAll('.badge.on').length === 2 && document.body.dataset.view"), "claude");

    auto shot = page.screenshot(home.path(), "home-three-services.png");
    EXPECT_GT(std::atoi(run_on_display(display, {"identify", "-format", "%k", shot.string()}).c_str()), 8);
}

// ---- Browser bar ----

TEST(ShellPage, PageUrlLeavesTheAddressFieldAloneWhileTheUserTypes) {
    Site site({{"/page.html", {"text/html", "<title>site</title>"}}});
    WebServer& server = site.server;
    TempDir home;
    write_settings(home.path(), configured());
    json service = web("site", "Site", server.url("/page.html"));
    service["browser"] = true;
    write_services(home.path(), json::array({service}));
    VirtualDisplay display;
    ShellPage page(display, home.path(), site.env());

    EXPECT_EQ(page.until("!document.getElementById('browserbar').hidden && document.getElementById('urlbox').value"),
              server.url("/page.html"));
    // The service's own load reports its address too: let it pass first.
    ASSERT_TRUE(page.app().wait_loaded("site"));
    EXPECT_EQ(page.until("shell.pageUrls.site"), server.url("/page.html"));
    page.emit("page-url", json::array({"site", "https://exemple.fr/premiere"}));
    page.emit("page-url", json::array({"autre", "https://ailleurs.fr/"}));
    EXPECT_EQ(page.until("document.getElementById('urlbox').value === 'https://exemple.fr/premiere'"), true);

    page.click_field("#urlbox");
    page.keys({"ctrl+a"});
    page.type("recherche");
    EXPECT_EQ(page.until("document.getElementById('urlbox').value === 'recherche' && document.activeElement.id"),
              "urlbox");
    page.emit("page-url", json::array({"site", "https://exemple.fr/seconde"}));
    EXPECT_EQ(page.until("shell.pageUrls.site === 'https://exemple.fr/seconde' && "
                         "[document.getElementById('urlbox').value, shell.pageUrls.site, shell.pageUrls.autre]"),
              json({"recherche", "https://exemple.fr/seconde", "https://ailleurs.fr/"}));

    // Shown again, the service's field holds the last address received.
    page.eval("document.getElementById('urlbox').blur()");
    page.emit("active", "claude");
    EXPECT_EQ(page.until("document.getElementById('browserbar').hidden"), true);
    page.emit("active", "site");
    EXPECT_EQ(page.until("!document.getElementById('browserbar').hidden && document.getElementById('urlbox').value"),
              "https://exemple.fr/seconde");
}

TEST(ShellPage, KeysStayInTheClickedViewWhenTheWindowComesBack) {
    Site site({{"/page.html", {"text/html", "<title>site</title><input id=champ>"}}});
    TempDir home;
    write_settings(home.path(), configured());
    json service = web("site", "Site", site.server.url("/page.html"));
    service["browser"] = true;
    write_services(home.path(), json::array({service}));
    VirtualDisplay display;
    ShellPage page(display, home.path(), site.env());
    ASSERT_TRUE(page.app().wait_loaded("site"));
    EXPECT_EQ(page.until("shell.current === 'site'"), true);
    const std::string field = "document.getElementById('champ').value";

    // Every step waits for the keys to be where it types: keys sent before
    // a click has moved them would go to the view that had them.
    const std::string in_field = "document.hasFocus() && document.activeElement.id === 'champ'";
    const std::string in_urlbox = "document.hasFocus() && document.activeElement.id === 'urlbox'";

    // A click gives the keys to the page under the pointer: the service's,
    // then the shell page's address field above it.
    page.click("#champ", 1, "site");
    ASSERT_EQ(page.until(in_field, "site"), true);
    page.type("page");
    EXPECT_EQ(page.until(field + " === 'page'", "site"), true);
    page.click("#urlbox");
    ASSERT_EQ(page.until(in_urlbox), true);
    page.keys({"ctrl+a"});
    page.type("barre");
    EXPECT_EQ(page.until("document.getElementById('urlbox').value === 'barre'"), true);

    // Away and back: the keys are still in the address field, although the
    // active view is the service.
    page.leave_and_come_back();
    ASSERT_EQ(page.until(in_urlbox), true);
    page.type("2");
    EXPECT_EQ(page.until("document.getElementById('urlbox').value === 'barre2'"), true);
    EXPECT_EQ(page.eval("return " + field, "site"), "page");

    // Activating the service still hands it the keys, and they stay there
    // across the next return of the window.
    page.click("[data-id=site]");
    ASSERT_EQ(page.until(in_field, "site"), true);
    page.type("3");
    EXPECT_EQ(page.until(field + " === 'page3'", "site"), true);
    page.leave_and_come_back();
    ASSERT_EQ(page.until(in_field, "site"), true);
    page.type("4");
    EXPECT_EQ(page.until(field + " === 'page34'", "site"), true) << page.eval("return " + field, "site");
}

// ---- Add-service dialog ----

TEST(ShellPage, AddDialogProposesNamesAndKeepsTheCoreError) {
    Site site({{"/page.html", {"text/html", "<title>nouveau</title>"}}});
    WebServer& server = site.server;
    TempDir home;
    write_settings(home.path(), configured());
    write_services(home.path(), json::array());
    write_file(home.path() / "Library/Application Support/Google/Chrome/Local State",
               R"({"profile": {"info_cache": {"Default": {"name": "Perso", "user_name": "moi@exemple.fr"},
                                               "Profile 1": {"name": "Travail", "user_name": ""}}}})");
    VirtualDisplay display;
    ShellPage page(display, home.path(), site.env());

    page.emit("add-service", nullptr);
    EXPECT_EQ(page.until("!document.getElementById('modal').hidden && document.activeElement.id"), "url");
    EXPECT_EQ(page.eval("return [...document.getElementById('profile').options].map(o => [o.value, o.textContent])"),
              json::parse(R"([["Default", "Perso — moi@exemple.fr"], ["Profile 1", "Travail"]])"));

    // Typed on the keyboard: the host name without "www." is proposed.
    page.type("www.exemple.fr/devis");
    EXPECT_EQ(page.until("document.getElementById('name').value === 'exemple.fr'"), true);
    page.click("input[name=kind][value=chrome] + span");
    EXPECT_EQ(page.until("document.getElementById('name').value"), "Chrome – Perso");
    // A name the user typed stays until the user empties it.
    page.click_field("#name");
    page.keys({"ctrl+a"});
    page.type("Mon Chrome");
    page.click("input[name=kind][value=web] + span");
    EXPECT_EQ(page.until("!document.querySelector('[data-kind=web]').hidden && document.getElementById('name').value"),
              "Mon Chrome");
    page.click_field("#name");
    page.keys({"ctrl+a", "BackSpace"});
    page.click("input[name=kind][value=app] + span");
    EXPECT_EQ(page.until("document.querySelector('[data-kind=app]').hidden === false && "
                         "document.querySelector('[data-kind=web]').hidden && document.getElementById('name').value === ''"),
              true);

    // Submitted without a name: the core's text, and the dialog stays open.
    page.click_field("#name");
    page.keys({"Return"});
    EXPECT_EQ(page.until("document.getElementById('adderror').textContent"), "Donne un nom au service.");
    EXPECT_EQ(page.eval("return document.getElementById('modal').hidden"), false);
    page.keys({"Escape"});
    EXPECT_EQ(page.until("document.getElementById('modal').hidden"), true);

    // Opened again: reset; a web service added is shown at once.
    page.click("#add");
    EXPECT_EQ(page.until("!document.getElementById('modal').hidden && "
                         "[document.querySelector('input[name=kind]:checked').value, document.getElementById('browser').checked, "
                         "document.getElementById('adderror').textContent, document.getElementById('name').value]"),
              json({"web", true, "", ""}));
    std::string address = server.url("/page.html");
    page.type(address.substr(std::string("https://").size()));
    page.keys({"Return"});
    json added = page.until("document.getElementById('modal').hidden && shell.current !== 'claude' && "
                            "[shell.current, shell.services.map(s => [s.name, s.url])]");
    ASSERT_TRUE(added.is_array()) << added;
    EXPECT_EQ(added[0].get<std::string>().size(), 14u);  // "s" and the time in milliseconds
    EXPECT_EQ(added[1], json::array({json::array({"127.0.0.1", address})}));
    EXPECT_EQ(page.eval("return document.querySelector('#sidebar .active').dataset.id"), added[0]);
}

// ---- Setup overlay ----

TEST(ShellPage, FirstRunSetupAddsTheTickedServicesAndShowsWhatsApp) {
    TempDir home;
    VirtualDisplay display;
    ShellPage page(display, home.path());

    EXPECT_EQ(page.until("!document.getElementById('setup').hidden && document.activeElement.id"), "prenom");
    EXPECT_EQ(page.eval(R"(
        const text = id => document.getElementById(id);
        return [text('setup-title').textContent, text('setup-intro').hidden, text('setup-cancel').hidden,
                [...document.querySelectorAll('#setup-services input')].map(b => [b.value, b.checked, b.disabled,
                                                                                  b.parentNode.textContent]),
                [...text('setup-warnings').querySelectorAll('code')].map(c => c.textContent),
                text('setup-warnings').hidden, text('chrome-field').hidden])"),
              json::parse(R"(["Bienvenue dans Quilmera", false, true,
                  [["whatsapp", true, false, "WhatsAppTon compte WhatsApp (Business ou perso), avec le Suivi WhatsApp"],
                   ["gmail", true, false, "GmailTa boîte Google"],
                   ["agenda", true, false, "Google AgendaTon agenda Google"],
                   ["meet", true, false, "Google MeetLes visios s’ouvrent dans Quilmera"]],
                  ["npm install -g @anthropic-ai/claude-code", "claude", "brew install whisper-cpp ffmpeg"],
                  false, true])"));

    // Chrome ticked without Chrome on the machine: nothing to choose, and
    // the whole note shows (on two lines).
    page.click("#usechrome");
    EXPECT_EQ(page.until("!document.getElementById('chrome-field').hidden && "
                         "document.getElementById('chrome').options[0].textContent.startsWith('Aucun profil trouvé') && "
                         "document.getElementById('chrome').options.length"),
              1);
    EXPECT_GT(page.eval("return document.getElementById('chrome').getBoundingClientRect().height").get<double>(),
              1.5 * page.eval("return document.getElementById('prenom').getBoundingClientRect().height").get<double>());
    page.click("#usechrome");
    EXPECT_EQ(page.until("document.getElementById('chrome-field').hidden"), true);

    page.click_field("#prenom");
    page.type("Milsa");
    page.click("#setup-services input[value=agenda]");
    page.click("#setup-services input[value=meet]");
    EXPECT_EQ(page.until("[...document.querySelectorAll('#setup-services input:checked')].map(b => b.value).join()"),
              "whatsapp,gmail");
    page.screenshot(home.path(), "setup-first-run.png");
    // Enter in the first name means "C’est parti", not "+ Ajouter un autre site…".
    page.click_field("#prenom");
    page.keys({"Return"});

    EXPECT_EQ(page.until("document.getElementById('setup').hidden && shell.current === 'whatsapp' && "
                         "[shell.services.map(s => s.id), document.querySelector('#sidebar .active').dataset.id, "
                         "document.querySelector('[data-id=suivi]').hidden, "
                         "document.getElementById('home-title').textContent, document.getElementById('modal').hidden]"),
              json::parse(R"([["whatsapp", "gmail"], "whatsapp", false, "Bonjour Milsa", true])"));

    // Opened again from home: the settings, with what exists ticked and locked.
    page.click("[data-id=claude]");
    EXPECT_EQ(page.until("shell.current === 'claude'"), true);
    page.click("#home-settings");
    EXPECT_EQ(page.until("!document.getElementById('setup').hidden && "
                         "[document.getElementById('setup-title').textContent, document.getElementById('setup-intro').hidden, "
                         "document.getElementById('setup-cancel').hidden, document.getElementById('prenom').value, "
                         "[...document.querySelectorAll('#setup-services input')].map(b => b.checked + '/' + b.disabled)]"),
              json::parse(R"(["Réglages", true, false, "Milsa", ["true/true", "true/true", "false/false", "false/false"]])"));
    // "+ Ajouter un autre site…" saves, then shows home with the add dialog.
    page.click("#setup-more");
    EXPECT_EQ(page.until("document.getElementById('setup').hidden && !document.getElementById('modal').hidden && "
                         "[shell.current, document.body.dataset.view]"),
              json({"claude", "claude"}));
}

// Services listed before the first run: the setup shows over the home view,
// where the keys reach it; the first service shows once it is sent.
TEST(ShellPage, FirstRunWithListedServicesKeepsTheSetupInReach) {
    Site site({{"/page.html", {"text/html", "<title>atelier</title>"}}});
    TempDir home;
    write_services(home.path(), json::array({web("atelier", "Atelier", site.server.url("/page.html")),
                                             web("boutique", "Boutique", site.server.url("/page.html"))}));
    VirtualDisplay display;
    ShellPage page(display, home.path(), site.env());

    EXPECT_EQ(page.until("!document.getElementById('setup').hidden && document.activeElement.id"), "prenom");
    ASSERT_TRUE(page.app().wait_loaded("atelier"));
    EXPECT_EQ(page.eval("return [shell.current, document.querySelector('#sidebar .active').dataset.id]"),
              json({"claude", "claude"}));
    auto on_screen = [&](const std::string& label) {
        json bounds = page.app().control({{"bounds", label}})["ok"];
        return bounds.is_object() && bounds["x"].get<double>() + bounds["width"].get<double>() > 0;
    };
    EXPECT_FALSE(on_screen("atelier"));

    // Used as a person would: the first name typed, the default services
    // left out, Enter.
    page.click_field("#prenom");
    page.type("Milsa");
    for (const char* id : {"whatsapp", "gmail", "agenda", "meet"})
        page.click(std::string("#setup-services input[value=") + id + "]");
    EXPECT_EQ(page.until("document.getElementById('prenom').value === 'Milsa' && "
                         "!document.querySelector('#setup-services input:checked')"),
              true);
    page.screenshot(home.path(), "first-run-with-services.png");
    page.keys({"Return"});
    EXPECT_EQ(page.until("document.getElementById('setup').hidden && shell.current === 'atelier' && "
                         "document.querySelector('#sidebar .active').dataset.id"),
              "atelier");
    EXPECT_TRUE(test::eventually([&] { return on_screen("atelier"); }));
    EXPECT_FALSE(on_screen("boutique"));
    // No projects folder or share was set: none is.
    EXPECT_EQ(json::parse(test::read_file(home.path() / kDataFolder / "settings.json")),
              json({{"prenom", "Milsa"}, {"projets", ""}, {"partage", ""}, {"configure", true}}));
}

// Réglages has no fields for the projects folder and the network share:
// what settings.json holds stays.
TEST(ShellPage, SettingsKeepTheProjectsFolderAndTheShare) {
    TempDir home;
    fs::path projets = home.path() / "projets";
    fs::create_directories(projets / "chantier");
    write_settings(home.path(), configured("Milsa", projets.string(), "smb://nas/projets"));
    VirtualDisplay display;
    ShellPage page(display, home.path());

    for (const char* button : {"#setup-go", "#setup-more"}) {
        page.click("#home-settings");
        EXPECT_EQ(page.until("!document.getElementById('setup').hidden && document.activeElement.id"), "prenom");
        page.click(button);
        EXPECT_EQ(page.until("document.getElementById('setup').hidden"), true) << button;
        EXPECT_EQ(json::parse(test::read_file(home.path() / kDataFolder / "settings.json")),
                  json({{"prenom", "Milsa"}, {"projets", projets.string()}, {"partage", "smb://nas/projets"},
                        {"configure", true}}))
            << button;
    }
    EXPECT_EQ(page.until("shell.GITHUB"), projets.string());
}

// The data folder on a disk that fills up while the application runs:
// the settings and a new service the disk refuses are said not saved where
// the user made them, the form and the dialog stay open, and the files stay
// as they were.
TEST(ShellPage, ASaveTheDiskRefusesIsShownWhereTheUserMadeIt) {
    QUILMERA_NEED_SMALL_DISKS();
    TempDir home;
    // The store and the web engine's own stores on the machine's disk: they
    // write on their own schedule, and a journal the engine removes after
    // the fill would give back the room a save needs.
    TempDir store, engine;
    write_settings(home.path(), configured("Milsa"));
    write_services(home.path(), json::array());
    fs::create_directory_symlink(store.path(), home.path() / kDataFolder / "whatsapp");
    fs::create_directory_symlink(engine.path(), home.path() / kDataFolder / "WebKit");
    test::SmallDisk disk(home.path() / kDataFolder, 1 << 20);
    const auto settings_before = test::read_file(home.path() / kDataFolder / "settings.json");
    VirtualDisplay display;
    ShellPage page(display, home.path());
    disk.fill();

    // Keys are sent once the page holds the keyboard focus, not only once
    // its field is the active element.
    page.click("#home-settings");
    EXPECT_EQ(page.until("!document.getElementById('setup').hidden && document.hasFocus() && document.activeElement.id"),
              "prenom");
    page.keys({"ctrl+a"});
    page.type("Léa");
    page.keys({"Return"});
    EXPECT_EQ(page.until("document.getElementById('setup-error').textContent"),
              "Réglages non enregistrés : settings.json : le disque est plein");
    EXPECT_EQ(page.eval("return [document.getElementById('setup').hidden, document.getElementById('prenom').value]"),
              json({false, "Léa"}));
    EXPECT_EQ(test::read_file(home.path() / kDataFolder / "settings.json"), settings_before);
    page.click("#setup-cancel");
    EXPECT_EQ(page.until("document.getElementById('setup').hidden"), true);

    page.click("#add");
    EXPECT_EQ(page.until("!document.getElementById('modal').hidden && document.hasFocus() && document.activeElement.id"),
              "url");
    page.type("exemple.fr");
    page.keys({"Return"});
    EXPECT_EQ(page.until("document.getElementById('adderror').textContent"),
              "Service non enregistré : services.json : le disque est plein");
    EXPECT_EQ(page.eval("return [document.getElementById('modal').hidden, shell.services.length]"), json({false, 0}));
    EXPECT_EQ(test::read_file(home.path() / kDataFolder / "services.json"), "[]");
}

// Twenty services in a window of 900, then of 500 pixels: the list scrolls
// under the wheel, the buttons above and below it stay where a click finds
// them.
TEST(ShellPage, SidebarScrollsItsServicesAndKeepsItsButtonsInReach) {
    TempDir home;
    write_settings(home.path(), configured());
    json services = json::array();
    for (int i = 1; i <= 20; ++i)
        services.push_back({{"id", "app" + std::to_string(i)}, {"name", "Appli " + std::to_string(i)},
                            {"kind", "app"}, {"app", "/Applications/Appli " + std::to_string(i) + ".app"}});
    write_services(home.path(), services);
    VirtualDisplay display;
    ShellPage page(display, home.path());
    EXPECT_EQ(page.until("document.querySelectorAll('#services .svc').length"), 20);
    page.record_shown();

    // Inside the window: the add and summaries buttons; below the list's
    // end: the last services.
    const std::string in_reach = R"((() => {
        const inside = (e, box) => { const r = e.getBoundingClientRect(); return r.top >= box.top && r.bottom <= box.bottom; };
        const window_ = {top: 0, bottom: innerHeight}, list = document.getElementById('services').getBoundingClientRect();
        return [inside(document.getElementById('add'), window_), inside(document.getElementById('resumes'), window_),
                inside(document.querySelector('#services .svc:last-child'), list)];
    })())";
    EXPECT_EQ(page.eval("return " + in_reach), json({true, true, false}));
    page.screenshot(home.path(), "sidebar-20-services.png");

    // The wheel brings the last one into sight; a click opens it.
    for (int i = 0; i < 40 && page.eval("return " + in_reach)[2] != true; ++i) page.click("#services", 5);
    EXPECT_EQ(page.eval("return " + in_reach), json({true, true, true}));
    page.click("#services .svc:last-child");
    EXPECT_EQ(page.until("shown.length && shown"), json({"app20"}));

    // At the window's smallest height.
    run_on_display(display, {"xdotool", "windowsize", "--sync", page.window(), "800", "500"});
    EXPECT_EQ(page.until("innerHeight <= 500 && " + in_reach + ".slice(0, 2).every(Boolean)"), true)
        << page.eval("return [innerHeight, " + in_reach + "]");
    page.click("#resumes");
    page.click("#add");
    EXPECT_EQ(page.until("!document.getElementById('modal').hidden"), true);
}

// "Choisir dans Applications…" on this desktop: its applications' entries,
// the entry's name proposed; the service added opens the application.
TEST(ShellPage, AppChooserOffersTheDesktopApplications) {
    TempDir home;
    write_settings(home.path(), configured());
    write_services(home.path(), json::array());
    fs::path shared = home.path() / "share";
    fs::path launched = home.path() / "lance";
    write_file(shared / "applications/outil-test.desktop",
               "[Desktop Entry]\nType=Application\nName=Outil de test\nExec=touch " + launched.string() + "\n");
    write_file(home.path() / ".local/share/applications/perso.desktop",
               "[Desktop Entry]\nType=Application\nName=Perso\nExec=true\n");
    VirtualDisplay display;
    ShellPage page(display, home.path(), {{"XDG_DATA_DIRS", shared.string() + ":/usr/local/share:/usr/share"}});

    page.click("#add");
    EXPECT_EQ(page.until("!document.getElementById('modal').hidden"), true);
    page.click("input[name=kind][value=app] + span");
    EXPECT_EQ(page.until("!document.querySelector('[data-kind=app]').hidden"), true);
    page.click("#pickapp");
    // Searched again while windows come and go (xdotool's own search can
    // give up on a window that vanished under it).
    std::string chooser = test::window_named(display, "Choisir une application");
    ASSERT_FALSE(chooser.empty());

    // The panel opens in the system's applications folder: the entry's
    // file name alone chooses it.
    run_on_display(display, {"xdotool", "windowfocus", "--sync", chooser});
    page.keys({"ctrl+l"});
    page.type("outil-test.desktop");
    if (const char* folder = std::getenv("QUILMERA_SCREENSHOTS"); folder && *folder)
        run_on_display(display, {"import", "-window", "root", (fs::path(folder) / "app-chooser.png").string()});
    page.keys({"Return"});
    EXPECT_EQ(page.until("document.getElementById('name').value === 'Outil de test' && "
                         "document.getElementById('pickapp').textContent"),
              "Outil de test");
    run_on_display(display, {"xdotool", "windowfocus", "--sync", page.window()});
    page.click("#addform button.primary");
    // The form closes before the list comes back from the core.
    EXPECT_EQ(page.until("document.getElementById('modal').hidden && shell.services.length && "
                         "shell.services.map(s => [s.kind, s.name, s.app])"),
              json::array({json::array({"app", "Outil de test", (shared / "applications/outil-test.desktop").string()})}));

    page.click("#services .svc.app");
    EXPECT_TRUE(test::eventually([&] { return fs::exists(launched); })) << web_log(home.path());
}

// ---- Pure functions and page-wide handlers ----

TEST(ShellPage, PageFunctionsAndFontSizeGestures) {
    TempDir home;
    write_settings(home.path(), configured());
    VirtualDisplay display;
    ShellPage page(display, home.path());

    // Letter colours: the sum of UTF-16 code units modulo 7 (the emoji's two
    // code units give 0; its code point would give 6).
    EXPECT_EQ(page.eval("return ['s1700000000000', 'a', '', '\\u{1F600}', 'whatsapp'].map(shell.letterColor)"),
              json({"#5fd1d1", "#f26d6d", "#d97757", "#d97757", "#e8c56d"}));

    EXPECT_EQ(page.eval(R"(return [
        shell.proposedName('web', {url: 'www.exemple.fr'}),
        shell.proposedName('web', {url: 'www.exemple.fr/devis?x=1'}),
        shell.proposedName('web', {url: '  https://Www.Boutique.COM:8443/a  '}),
        shell.proposedName('web', {url: 'http://wwwx.fr'}),
        shell.proposedName('web', {url: 'pas une adresse'}),
        shell.proposedName('web', {url: ''}),
        shell.proposedName('chrome', {profileName: 'Travail'}),
        shell.proposedName('app', {app: '/Applications/Visual Studio Code.app'}),
        shell.proposedName('app', {app: '/Applications/Notes.app/'})])"),
              json({"exemple.fr", "exemple.fr", "boutique.com", "wwwx.fr", "", "", "Chrome – Travail",
                    "Visual Studio Code", "Notes"}));

    EXPECT_EQ(page.eval(R"(return [
        shell.quotePaths(['/a b/c.txt']),
        shell.quotePaths(["/tmp/l'été.txt", '/x']),
        shell.basename('/a/b/'), shell.basename('/'), shell.basename('nom')])"),
              json({"'/a b/c.txt' ", "'/tmp/l'\\''été.txt' '/x' ", "b", "/", "nom"}));

    // Control + wheel: a step at every 4 units; the page itself never zooms.
    EXPECT_EQ(page.eval(R"(
        const sizes = [];
        const wheel = (dy, ctrl) => {
            const e = new WheelEvent('wheel', {deltaY: dy, ctrlKey: ctrl, bubbles: true, cancelable: true});
            document.body.dispatchEvent(e);
            return e.defaultPrevented;
        };
        const prevented = wheel(0, true);
        for (let i = 0; i < 5; i++) { wheel(-1, true); sizes.push(shell.store.get('fontSize', 13)); }
        for (let i = 0; i < 3; i++) wheel(-1, true);
        sizes.push(shell.store.get('fontSize', 13));
        const plain = wheel(-40, false);
        sizes.push(shell.store.get('fontSize', 13));
        return [prevented, plain, sizes])"),
              json({true, false, {13, 13, 13, 14, 14, 15, 15}}));
    for (const char* how : {"in", "in", "out"}) page.emit("zoom", how);
    EXPECT_EQ(page.until("shell.store.get('fontSize') === 16"), true);
    for (int i = 0; i < 15; ++i) page.emit("zoom", "in");
    EXPECT_EQ(page.until("shell.store.get('fontSize') === 28"), true);
    page.emit("zoom", "remise");
    EXPECT_EQ(page.until("shell.store.get('fontSize') === 13"), true);

    // Recents: most recent first, no duplicates, eight at most.
    EXPECT_EQ(page.eval(R"(
        for (let i = 1; i <= 10; i++) shell.pushRecent('/p' + i);
        shell.pushRecent('/p5');
        return shell.store.get('recents'))"),
              json({"/p5", "/p10", "/p9", "/p8", "/p7", "/p6", "/p4", "/p3"}));

    // A drop without a terminal does nothing.
    EXPECT_TRUE(page.emit("file-drop", {{"paths", {"/tmp/a"}}}));

    // Errors and rejections of the page reach the web log, also an error in
    // an event handler (which the bridge would otherwise keep to itself).
    page.eval("setTimeout(() => { throw new Error('boum'); }); Promise.reject('refusé sans raison');");
    page.emit("page-url", nullptr);
    std::string log;
    test::eventually([&] {
        log = web_log(home.path());
        return log.find("boum @") != std::string::npos && log.find("refusé sans raison") != std::string::npos &&
               log.find("TypeError") != std::string::npos;
    });
    EXPECT_NE(log.find(" [shell] Error: boum @"), std::string::npos) << log;
    EXPECT_NE(log.find(" [shell] refusé sans raison\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" [shell] TypeError: "), std::string::npos) << log;
    EXPECT_NE(page.app().stderr_text().find("[ui] Error: boum @"), std::string::npos);
}

// ---- Terminal tabs ----

// Whether a child of `parent` named `name` sleeps, as a program does while
// it waits for its input.
bool child_waiting(pid_t parent, const std::string& name) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(file)), {});
        auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
        if (stat.substr(open + 1, close - open - 1) != name || stat[close + 2] != 'S') continue;
        if (std::atoi(stat.c_str() + close + 4) == parent) return true;
    }
    return false;
}

// The containers that this build's page does not have, put where a later
// page would have them.
constexpr const char* kTabContainers = R"(
    const box = document.createElement('div');
    box.style.cssText = 'position: absolute; inset: 40px 0 0 0; display: flex; flex-direction: column';
    const bar = document.createElement('div');
    bar.className = 'tabbar';
    const tabsBox = document.createElement('div');
    tabsBox.id = 'tabs';
    bar.append(tabsBox);
    const panes = document.createElement('div');
    panes.id = 'panes';
    box.append(bar, panes);
    document.getElementById('claude').append(box);
)";

constexpr const char* kPickerView = R"(
    [...document.querySelectorAll('#panes > .pane.active .list > *')].map(e =>
        e.classList.contains('group') ? '# ' + e.textContent
        : e.classList.contains('item') ? (e.classList.contains('sel') ? '> ' : '- ') + [...e.children].map(c => c.textContent).join(' @ ')
        : e.textContent)
)";

TEST(ShellPage, TerminalPickerListsRecentsAndProjectsAndFollowsKeys) {
    TempDir home;
    fs::path projets = home.path() / "projets";
    for (const char* name : {"alpha", "beta", "Gamma", ".cache"}) fs::create_directories(projets / name);
    fs::create_directories(home.path() / "ailleurs/outil");
    write_file(home.path() / ".zshrc", "");
    write_settings(home.path(), configured("", projets.string()));
    VirtualDisplay display;
    ShellPage page(display, home.path());
    std::string outil = (home.path() / "ailleurs/outil").string();

    page.eval(std::string(kTabContainers) + "shell.store.set('recents', " +
              dump_json(json::array({outil, (projets / "beta").string()})) + "); shell.createTab();");
    json first_view = json::array({"# Récents", "> outil @ " + (home.path() / "ailleurs").string(), "- beta",
                                   "# projets", "- alpha", "- Gamma"});
    EXPECT_EQ(page.until(std::string(kPickerView) + ".length === 6 && " + kPickerView), first_view);
    EXPECT_EQ(page.until("document.activeElement.classList.contains('search') && "
                         "[document.activeElement.placeholder, shell.tabs.length, "
                         "document.querySelector('#tabs .tab .label').textContent]"),
              json({"Rechercher un dossier dans GITHUB", 1, "Nouvel onglet"}));

    // Typing filters by folder name; the arrows move the selection.
    page.type("a");
    page.keys({"Down"});
    EXPECT_EQ(page.until(std::string(kPickerView) + ".includes('> alpha') && " + kPickerView),
              json({"# Récents", "- beta", "# projets", "> alpha", "- Gamma"}));
    page.keys({"Down", "Down", "Down", "Up"});
    EXPECT_EQ(page.until(std::string(kPickerView) + ".includes('> alpha') && " + kPickerView),
              json({"# Récents", "- beta", "# projets", "> alpha", "- Gamma"}));
    page.type("zz");
    EXPECT_EQ(page.until(std::string(kPickerView) + "[0] === 'Aucun dossier ne correspond.' && " + kPickerView),
              json({"Aucun dossier ne correspond."}));
    // Escape in the only tab keeps it (keys come in order: once the next
    // one has been typed, Escape has been handled).
    page.keys({"Escape"});
    page.type("y");
    EXPECT_EQ(page.until("document.activeElement.value === 'azzy' && shell.tabs.length"), 1);

    // Enter chooses: the tab takes the folder, which leads the recents.
    page.keys({"ctrl+a", "BackSpace"});
    page.type("gam");
    page.keys({"Return"});
    std::string gamma = (projets / "Gamma").string();
    EXPECT_EQ(page.until("shell.tabs[0].term && [shell.tabs[0].cwd, document.querySelector('#tabs .tab').className, "
                         "document.querySelector('#tabs .tab .label').textContent, shell.store.get('recents'), "
                         "shell.store.get('session')]"),
              json({gamma, "tab active live", "Gamma", {gamma, outil, (projets / "beta").string()}, {gamma}}));

    // A second tab, then Escape closes it and the first comes back.
    page.eval("shell.createTab()");
    EXPECT_EQ(page.until("shell.tabs.length === 2 && document.activeElement.classList.contains('search')"), true);
    page.keys({"Escape"});
    EXPECT_EQ(page.until("shell.tabs.length === 1 && shell.activeTab === shell.tabs[0] && "
                         "shell.tabs[0].pane.classList.contains('active')"),
              true);

    // The projects folder gone: with a network share the page offers to
    // connect it; without, it says where to go. A matching recent still shows.
    fs::rename(projets, home.path() / "projets-ailleurs");
    page.eval("shell.store.set('recents', []); shell.SETTINGS.partage = 'smb://nas/projets'; shell.createTab();");
    EXPECT_EQ(page.until(std::string(kPickerView) + ".length === 1 && " + kPickerView),
              json({"Le dossier de projets n’est pas accessible.Connecter le partage réseaupuis rouvre un onglet."}));
    page.eval("shell.SETTINGS.partage = ''; shell.createTab();");
    EXPECT_EQ(page.until(std::string(kPickerView) + "[0]?.startsWith('Le dossier de projets est') && " + kPickerView),
              json({"Le dossier de projets est introuvable. Choisis « Autre dossier… » ou change-le dans Réglages (⌘,)."}));
    page.eval("shell.store.set('recents', ['/srv/depot']); shell.createTab();");
    EXPECT_EQ(page.until(std::string(kPickerView) + ".length === 2 && " + kPickerView),
              json({"# Récents", "> depot @ /srv"}));
}

TEST(ShellPage, TerminalTabRunsZshStreamsOutputAndEndsOnClose) {
    TempDir home;
    fs::path folder = home.path() / "chantier";
    fs::create_directories(folder);
    write_file(home.path() / ".zshrc", "PS1='prompt> '\n");
    write_settings(home.path(), configured());
    VirtualDisplay display;
    ShellPage page(display, home.path());

    page.eval(std::string(kTabContainers) + "shell.createTab(" + dump_json(json(folder.string())) + ");");
    const std::string screen = R"((() => { const b = shell.activeTab.term.buffer.active; let s = '';
        for (let i = 0; i < b.length; i++) s += b.getLine(i).translateToString(true) + '\n'; return s; })())";
    auto wait_screen = [&](const std::string& needle) {
        return page.until(screen + ".includes(" + dump_json(json(needle)) + ") && " + screen);
    };
    // The shell waits at a fresh prompt with nothing after it, ready for the
    // next line: typed before, a line is echoed wherever the output stands.
    auto at_prompt = [&] {
        return page.until(R"((() => { const b = shell.activeTab.term.buffer.active;
            return b.cursorX === 'prompt> '.length &&
                b.getLine(b.baseY + b.cursorY).translateToString(true).trimEnd() === 'prompt>'; })())");
    };
    ASSERT_TRUE(wait_screen("prompt> ").is_string()) << page.eval("return " + screen);
    EXPECT_EQ(page.eval("return [shell.activeTab.id, shell.activeTab.cwd, "
                        "document.querySelector('#tabs .tab').className, "
                        "document.activeElement.classList.contains('xterm-helper-textarea')]"),
              json({1, folder.string(), "tab active live", true}));

    // Typed through the display into the terminal, answered by zsh.
    page.type("echo dossier=$PWD pid=$$\n");
    json shown = wait_screen("dossier=" + folder.string() + " pid=");
    ASSERT_TRUE(shown.is_string());
    std::string text = shown.get<std::string>();
    auto at = text.rfind("pid=");
    int shell_pid = std::atoi(text.c_str() + at + 4);
    ASSERT_GT(shell_pid, 0);
    ASSERT_EQ(at_prompt(), true);

    // Shift+Enter goes out as ESC CR alone, and reaches the program as such.
    page.eval(R"(
        window.writes = [];
        const invoke = __QUILMERA__.core.invoke;
        __QUILMERA__.core.invoke = (cmd, args) => {
            if (cmd === 'pty_write') writes.push(args.data);
            return invoke(cmd, args);
        };)");
    page.type("cat -v\n");
    ASSERT_TRUE(wait_screen("cat -v\n").is_string());
    ASSERT_TRUE(test::eventually([&] { return child_waiting(shell_pid, "cat"); }));  // cat reads its terminal now
    page.keys({"shift+Return"});
    EXPECT_TRUE(wait_screen("^[").is_string());
    page.keys({"ctrl+c"});
    EXPECT_EQ(page.until("writes.includes('\\x03') && writes.slice(-2)"), json({"\x1b\r", "\x03"}));
    ASSERT_EQ(at_prompt(), true);  // cat has ended

    // The terminal follows its host's size, and so does the session.
    page.eval("document.getElementById('panes').style.maxHeight = '200px'");
    json size = page.until("shell.activeTab.term.rows < 16 && [shell.activeTab.term.rows, shell.activeTab.term.cols]");
    ASSERT_TRUE(size.is_array()) << size;
    page.type("stty size\n");
    EXPECT_TRUE(wait_screen(std::to_string(size[0].get<int>()) + " " + std::to_string(size[1].get<int>())).is_string());
    ASSERT_EQ(at_prompt(), true);

    // A dropped file is typed, quoted for the shell, on the home view only.
    page.emit("file-drop", {{"paths", {"/tmp/l'atelier.txt", "/tmp/a b"}}});
    EXPECT_TRUE(wait_screen("'/tmp/l'\\''atelier.txt' '/tmp/a b' ").is_string());

    // The zoom reaches the terminal.
    page.emit("zoom", "in");
    EXPECT_EQ(page.until("shell.activeTab.term.options.fontSize === 14"), true);

    // Closing the tab ends the session and leaves one empty tab.
    page.eval("shell.closeTab(shell.activeTab)");
    EXPECT_EQ(page.until("shell.tabs.length === 1 && !shell.tabs[0].term && shell.tabs[0].id === 2 && "
                         "document.querySelector('#tabs .tab .label').textContent"),
              "Nouvel onglet");
    EXPECT_TRUE(test::wait_until_gone(shell_pid, test::kStateTimeout)) << "zsh " << shell_pid << " still runs";
    EXPECT_EQ(page.eval("return shell.store.get('session')"), json::array());
}

}  // namespace
}  // namespace quilmera
