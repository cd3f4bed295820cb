// Links that a service page opens in a new window, in the real application:
// the desktop's handler is a witness program that records what it is asked
// to open, so a refused address shows as nothing started.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/display.hpp"
#include "support/gui_app.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/web_server.hpp"

namespace quilmera {
namespace {

using test::eventually;
using test::GuiApp;
using test::read_file;
using test::TempDir;
using test::VirtualDisplay;
using test::WebServer;
using test::write_file;

// Makes a program that appends its argument to `record` the desktop's
// default for web addresses, plain text and folders under `home`.
void install_witness(const std::filesystem::path& home, const std::filesystem::path& record) {
    auto program = home / "temoin.sh";
    write_file(program, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
    chmod(program.c_str(), 0755);
    write_file(home / ".local/share/applications/temoin.desktop",
               "[Desktop Entry]\nType=Application\nName=Témoin\nExec=" + program.string() +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;text/plain;inode/directory;\n");
    write_file(home / ".config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=temoin.desktop\nx-scheme-handler/https=temoin.desktop\n"
               "text/plain=temoin.desktop\ninode/directory=temoin.desktop\n");
}

TEST(GtkLinks, AFileAddressOpensNothingAndIsLogged) {
    TempDir certs;
    test::TestCertificate certificate(certs.path());
    WebServer server({{"/page.html", {"text/html", "<!doctype html><title>Site</title><p>site</p>"}}}, &certificate);
    TempDir home;
    auto record = home.path() / "ouvert.txt";
    install_witness(home.path(), record);
    test::write_services(home.path(),
                         json::array({{{"id", "site"}, {"name", "Site"}, {"kind", "web"}, {"url", server.url("/page.html")}}}));

    VirtualDisplay display;
    GuiApp app(display, {home.path(),
                         {{"QUILMERA_TEST_TLS_CERT", certificate.cert.string()},
                          {"XDG_CONFIG_HOME", (home.path() / ".config").string()},
                          {"XDG_DATA_HOME", (home.path() / ".local/share").string()}}});
    ASSERT_TRUE(app.wait_loaded("site")) << app.stderr_text();

    app.eval("site", "window.open('file:///etc/passwd')");
    // A web address after it shows that the witness does get what is opened.
    std::string web = server.url("/autre.html");
    app.eval("site", "window.open('" + web + "')");
    // Each link goes its own way (a thread of its own): the refused one is
    // done with once logged.
    const std::string refused = " [app] lien refusé : file\n";
    EXPECT_TRUE(eventually([&] {
        return !read_file(record).empty() && test::web_log(home.path()).find(refused) != std::string::npos;
    })) << test::web_log(home.path());
    EXPECT_EQ(read_file(record), web + "\n");

    std::string log = test::web_log(home.path());
    auto first = log.find(refused);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(refused, first + 1), std::string::npos) << log;
}

}  // namespace
}  // namespace quilmera
