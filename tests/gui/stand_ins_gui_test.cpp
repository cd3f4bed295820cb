// What this desktop runs for the macOS tools the core names: applications
// and Chrome profiles started, a Chrome window brought back through the
// window manager, system settings that do not exist here, Chrome's profile
// list in its Linux folders.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/gtk/gtk_impl.hpp"
#include "platform/gtk/window_raise.hpp"
#include "support/display.hpp"
#include "support/gui_app.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_windows.hpp"

namespace quilmera {
namespace {

namespace fs = std::filesystem;

using test::ClientWindow;
using test::eventually;
using test::GuiApp;
using test::TempDir;
using test::VirtualDisplay;
using test::write_file;
using test::X11Connection;

void write_script(const fs::path& file, const std::string& body) {
    write_file(file, "#!/bin/sh\n" + body);
    chmod(file.c_str(), 0755);
}

// Lines of a file, none when missing.
std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

const auto kNoDisplay = [] { return std::optional<std::string>(); };

TEST(SystemTools, ApplicationsChromeAndSettings) {
    TempDir home;
    test::ScopedEnv home_env("HOME", home.path().c_str());
    auto bin = home.path() / "bin";
    auto launches = home.path() / "lancements.txt";
    write_script(bin / "outil", "echo \"${1:-direct}\" >> '" + launches.string() + "'\n");
    write_file(home.path() / "outil.desktop",
               "[Desktop Entry]\nType=Application\nName=Outil\nExec=" + (bin / "outil").string() + " entrée\n");

    EXPECT_TRUE(run_system_tool({"open", "-a", (home.path() / "outil.desktop").string()}, kNoDisplay).ok());
    EXPECT_TRUE(run_system_tool({"open", "-a", (bin / "outil").string()}, kNoDisplay).ok());
    EXPECT_TRUE(eventually([&] { return lines_of(launches).size() == 2; }));
    auto launched = lines_of(launches);
    std::sort(launched.begin(), launched.end());
    EXPECT_EQ(launched, (std::vector<std::string>{"direct", "entrée"}));
    EXPECT_EQ(run_system_tool({"open", "-a", "Rien Du Tout"}, kNoDisplay).error(), "application introuvable : Rien Du Tout");

    // Chrome: a chrome or chromium program found on PATH, with the flags.
    std::vector<std::string> chrome{"open", "-na", "Google Chrome", "--args", "--profile-directory=Profile 1",
                                    "https://exemple.fr/"};
    {
        test::ScopedEnv path("PATH", (home.path() / "vide").c_str());
        EXPECT_EQ(run_system_tool(chrome, kNoDisplay).error(),
                  "Google Chrome est introuvable : ni google-chrome ni chromium n’est installé");
    }
    write_script(bin / "chromium", "echo \"$@\" > '" + (home.path() / "chrome.txt").string() + "'\n");
    {
        test::ScopedEnv path("PATH", bin.c_str());
        EXPECT_TRUE(run_system_tool(chrome, kNoDisplay).ok());
    }
    EXPECT_TRUE(eventually([&] { return lines_of(home.path() / "chrome.txt") ==
                                        std::vector<std::string>{"--profile-directory=Profile 1 https://exemple.fr/"}; }));

    // macOS settings open nothing here; a script other than the raising one,
    // or the raising one outside X11, fails so that the caller falls back.
    EXPECT_FALSE(run_system_tool({"open", "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
                                 kNoDisplay).ok());
    EXPECT_FALSE(run_system_tool({"osascript", "-e", "display dialog \"x\""}, kNoDisplay).ok());
    std::string raise = "tell application \"System Events\" to tell process \"Google Chrome\"\n"
                        "if name of w ends with \"(Léa)\" then\n";
    EXPECT_EQ(run_system_tool({"osascript", "-e", raise}, kNoDisplay).error(), "pas de session X11 : aucune fenêtre à ramener");

    // Every failure of "open" is in the log, with what was asked.
    std::string log = test::read_file(home.path() / "Library/Logs/Quilmera/web.log");
    for (const char* line : {" [app] open -a Rien Du Tout : application introuvable : Rien Du Tout\n",
                             " [app] open -na Google Chrome --args --profile-directory=Profile 1 https://exemple.fr/ : "
                             "Google Chrome est introuvable : ni google-chrome ni chromium n’est installé\n",
                             " [app] open x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility : "})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

TEST(ChromeWindowRaise, FrontMostChromeWindowWithTheSuffix) {
    VirtualDisplay display;
    TempDir home;
    test::WindowManager manager(display, home.path().string());
    X11Connection x(display);
    ClientWindow back(x, "chromium", "Boîte - Chromium (Léa)");
    ClientWindow front(x, "Google-chrome", "Agenda - Google Chrome (Léa)");
    ClientWindow other_app(x, "xterm", "notes (Zoé)");
    ClientWindow other_profile(x, "chromium", "Doc - Chromium (Paul)");

    // The front window of the profile, minimised: brought back and active.
    ASSERT_TRUE(front.iconify());
    EXPECT_EQ(*raise_chrome_x11_window(display.name(), "(Léa)"), "ok");
    EXPECT_TRUE(eventually([&] { return front.viewable() && x.active_window() == front.id(); }));
    EXPECT_EQ(*raise_chrome_x11_window(display.name(), "(Paul)"), "ok");
    EXPECT_TRUE(eventually([&] { return x.active_window() == other_profile.id(); }));

    // Only Chrome's windows count.
    EXPECT_EQ(*raise_chrome_x11_window(display.name(), "(Zoé)"), "none");
    EXPECT_EQ(*raise_chrome_x11_window(display.name(), "()"), "none");
    EXPECT_FALSE(raise_chrome_x11_window(":99999", "(Léa)").ok());
}

TEST(ChromeWindowRaise, WithoutWindowManager) {
    VirtualDisplay display;
    X11Connection x(display);
    ClientWindow window(x, "chromium", "Chromium (Léa)");
    window.unmap();
    EXPECT_EQ(*raise_chrome_x11_window(display.name(), "(Léa)"), "ok");
    EXPECT_TRUE(eventually([&] { return window.viewable(); }));
}

TEST(GtkStandIns, ApplicationsAndChromeProfilesFromTheApp) {
    VirtualDisplay display;
    TempDir home;
    test::WindowManager manager(display, home.path().string());
    auto bin = home.path() / "bin";
    auto launches = home.path() / "lancements.txt";
    auto chrome_args = home.path() / "chrome.txt";
    write_script(bin / "outil", "echo \"${1:-direct}\" >> '" + launches.string() + "'\n");
    write_file(home.path() / ".local/share/applications/mon-outil.desktop",
               "[Desktop Entry]\nType=Application\nName=Mon Outil\nExec=" + (bin / "outil").string() + " nom\n");
    // Chrome's stand-in: notes its arguments and keeps running, as a browser does.
    write_script(bin / "chromium", "echo \"$@\" >> '" + chrome_args.string() + "'\nsleep 120\n");
    test::write_services(home.path(), json::parse(R"([
        {"id": "outil", "name": "Outil", "kind": "app", "app": "Mon Outil"},
        {"id": "pro", "name": "Pro", "kind": "chrome", "profile": "Profile 1", "profile_name": "Léa \"pro\""}
    ])"));
    write_file(home.path() / ".config/chromium/Local State",
               R"({"profile": {"info_cache": {"Default": {"name": "Léa pro", "user_name": "lea@exemple.fr"}}}})");
    write_file(home.path() / "Library/Application Support/com.quilmera.app/settings.json",
               R"({"prenom": "Léa", "projets": "", "partage": "smb://nas.invalid/partage", "configure": true})");
    GuiApp app(display, {home.path(), {{"PATH", bin.string() + ":" + test::kTestPath}}});
    ASSERT_TRUE(app.wait_loaded("shell")) << app.stderr_text();
    auto invoke = [&](const std::string& command, const std::string& args = "{}") {
        return app.eval("shell", "return await __QUILMERA__.core.invoke('" + command + "', " + args + ")")["ok"];
    };

    EXPECT_EQ(invoke("show_service", "{id: 'outil'}"), nullptr);
    EXPECT_TRUE(eventually([&] { return lines_of(launches) == std::vector<std::string>{"nom"}; }));

    // Chrome not running: the profile opens. Running without a window of
    // the profile: the profile opens again.
    EXPECT_EQ(invoke("show_service", "{id: 'pro'}"), nullptr);
    ASSERT_TRUE(eventually([&] { return lines_of(chrome_args).size() == 1; }));
    EXPECT_EQ(lines_of(chrome_args)[0], "--profile-directory=Profile 1");
    EXPECT_EQ(invoke("show_service", "{id: 'pro'}"), nullptr);
    ASSERT_TRUE(eventually([&] { return lines_of(chrome_args).size() == 2; }));

    // With a window of the profile, minimised: it comes back, nothing opens.
    X11Connection x(display);
    ClientWindow window(x, "Chromium", "Nouvel onglet - Chromium (Léa pro)");
    ASSERT_TRUE(window.iconify());
    EXPECT_EQ(invoke("show_service", "{id: 'pro'}"), nullptr);
    EXPECT_TRUE(eventually([&] { return window.viewable() && x.active_window() == window.id(); }));
    EXPECT_EQ(lines_of(chrome_args).size(), 2u);

    // The profile list from Chromium's folder, then from Chrome's, which
    // comes first.
    EXPECT_EQ(invoke("list_chrome_profiles"), json({{"Default", "Léa pro", "lea@exemple.fr"}}));
    write_file(home.path() / ".config/google-chrome/Local State",
               R"({"profile": {"info_cache": {"Profile 3": {"name": "Chrome"}}}})");
    EXPECT_EQ(invoke("list_chrome_profiles"), json({{"Profile 3", "Chrome", ""}}));

    // The share goes to the desktop, which here has nothing for it: logged,
    // from the thread that hands it over.
    EXPECT_EQ(invoke("mount_nas"), nullptr);
    EXPECT_TRUE(eventually([&] {
        return test::web_log(home.path()).find(" [app] open smb://nas.invalid/partage : ") != std::string::npos;
    })) << test::web_log(home.path());
}

}  // namespace
}  // namespace quilmera
