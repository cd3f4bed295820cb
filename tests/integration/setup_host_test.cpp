// Adding services and the first-run setup through the headless host: the
// errors in their order, what is stored, the files written, the web views,
// the menu and the layout.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>

#include "support/host_process.hpp"
#include "support/data_on_small_disk.hpp"
#include "support/temp_dir.hpp"

namespace quilmera {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

using test::shell_call;

// Wraps the service under "svc"; the id may be a number or a string and is echoed back in the
// answer.
json add(json id, json svc) { return shell_call(std::move(id), "add_service", {{"svc", std::move(svc)}}); }

// The projects path always carries surrounding spaces, so the tests see it trimmed. The chrome
// entry is sent only when one is given.
json setup(json id, const std::string& prenom, const std::string& partage, json services, json chrome = nullptr) {
    json args = {{"prenom", prenom}, {"projets", " /srv/projets "}, {"partage", partage}, {"services", std::move(services)}};
    if (!chrome.is_null()) args["chrome"] = std::move(chrome);
    return shell_call(std::move(id), "save_setup", std::move(args));
}

// The service items of the menu's "Affichage" submenu: id, text, shortcut.
std::vector<json> service_items(const json& menu_record) {
    // Item 2 of the app menu is the view submenu. Entries with a "go:" id are kept, except claude
    // and suivi, as [id, text, accelerator], with "" when there is no shortcut.
    std::vector<json> out;
    for (const auto& item : menu_record["items"][2]["items"]) {
        std::string id = item.value("id", "");
        if (id.starts_with("go:") && id != "go:claude" && id != "go:suivi")
            out.push_back({id, item["text"], item.value("accelerator", "")});
    }
    return out;
}

// Index of the first platform line of `action` about `label` after `from`.
int platform_index(const test::HostRun& run, const std::string& action, const std::string& label, int from = 0) {
    // An empty label matches any line of the action; the result is -1 when no line from `from`
    // onward matches.
    for (int i = from; i < static_cast<int>(run.lines.size()); ++i) {
        const json& line = run.lines[static_cast<std::size_t>(i)];
        if (line.value("platform", "") == action && (label.empty() || line.value("webview", "") == label)) return i;
    }
    return -1;
}

TEST(SetupHost, AddServiceRefusesInTheOrderOfItsChecks) {
    struct Case {
        json svc;
        const char* error;
    };
    // Each case fails only the first check it meets. The name comes first, even when blank or made
    // of a non-breaking space; then the profile for chrome and the app for app, with the address
    // ignored. Then the address's form, then its scheme, so uppercase FILE is refused too. Kind
    // matching is case-sensitive, and for an unknown kind no address is checked, even when none is
    // given.
    const Case cases[] = {
        {{{"name", " \u00a0"}, {"kind", "web"}, {"url", "ftp://x"}}, "Donne un nom au service."},
        {{{"kind", ""}}, "Donne un nom au service."},
        {{{"name", "Perso"}, {"kind", "chrome"}, {"url", "ftp://x"}}, "Choisis un profil Chrome."},
        {{{"name", "Code"}, {"kind", "app"}, {"profile", "Profile 1"}}, "Choisis une application."},
        {{{"name", "Site"}, {"kind", "web"}, {"url", "  "}}, "Adresse invalide."},
        {{{"name", "Site"}, {"kind", "web"}}, "Adresse invalide."},
        {{{"name", "Site"}, {"kind", "web"}, {"url", "mon site.fr"}}, "Adresse invalide."},
        {{{"name", "Site"}, {"kind", "web"}, {"url", "exemple.fr:99999"}}, "Adresse invalide."},
        {{{"name", "Site"}, {"kind", "web"}, {"url", "ftp://serveur/fichier"}}, "L’adresse doit commencer par https://"},
        {{{"name", "Site"}, {"kind", "web"}, {"url", "FILE:///etc/passwd"}}, "L’adresse doit commencer par https://"},
        {{{"name", "Site"}, {"kind", "Web"}, {"url", "https://exemple.fr/"}}, "Type inconnu."},
        {{{"name", "Site"}, {"kind", ""}}, "Type inconnu."},
    };
    TempDir home;
    std::vector<json> input;
    // Request ids are the case indices 0 to 11.
    for (std::size_t i = 0; i < std::size(cases); ++i) input.push_back(add(i, cases[i].svc));
    auto run = test::run_host(home.path(), input);
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(run.answer(static_cast<int>(i))->value("err", ""), cases[i].error) << cases[i].svc.dump();

    // Nothing changed: no web view, no menu beyond the one of the start, the
    // list file as the start wrote it.
    EXPECT_EQ(run.of_kind("platform", "create_webview").size(), 1u);  // the shell page
    EXPECT_EQ(run.of_kind("platform", "set_app_menu").size(), 1u);
    // The start writes an empty list, and no failed add touches it.
    EXPECT_EQ(read_file(test::data_folder(home.path()) / "services.json"), "[]");
}

TEST(SetupHost, AddServiceStoresNormalisedServicesAndPublishesThem) {
    TempDir home;
    // Wall-clock milliseconds before the run, the lower bound for the generated id.
    auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    auto run = test::run_host(
        home.path(),
        {
            add("web", {{"id", "pris"}, {"name", "  Mon site  "}, {"kind", "web"}, {"url", " exemple.fr "},
                        {"browser", true}, {"icon", "globe"}}),
            add("chrome", {{"name", "Perso "}, {"kind", "chrome"}, {"url", " pas une adresse "},
                           {"profile", "Profile 1"}, {"profile_name", "Léa"}}),
            add("app", json::array({"x", "\tCode", "app", "ftp://garde", false, "", "", "/Applications/Code.app"})),
            add("idn", {{"name", "Café"}, {"kind", "web"}, {"url", "HTTP://Café.fr:80/carte/../menu du jour"}}),
            shell_call("list", "get_services", json::object()),
        });
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;

    json web = run.answer("web")->at("ok");
    std::string id = web["id"];
    // The id is "s" followed by 13 digits, read as a millisecond time no earlier than `before`.
    EXPECT_TRUE(std::regex_match(id, std::regex("s[0-9]{13}"))) << id;
    EXPECT_GE(std::stoll(id.substr(1)), before);
    // Comparing dumps also checks key order; absent fields are filled with false or "".
    EXPECT_EQ(web.dump(), json({{"id", id}, {"name", "Mon site"}, {"kind", "web"}, {"url", "https://exemple.fr/"},
                                {"browser", true}, {"profile", ""}, {"profile_name", ""}, {"app", ""},
                                {"icon", "globe"}})
                              .dump());
    // The page receives the record with its keys in field order.
    EXPECT_TRUE(std::any_of(run.raw_lines.begin(), run.raw_lines.end(), [&](const std::string& line) {
        // The raw line the page receives has the record's keys in field order.
        return line.starts_with(R"({"id":"web","ok":{"id":")" + id + R"(","name":"Mon site","kind":"web",)");
    }));

    // Chrome and app services keep their address as received and get no web view.
    json chrome = run.answer("chrome")->at("ok");
    json app = run.answer("app")->at("ok");
    EXPECT_EQ(chrome["name"], "Perso");
    // Only web services get their address normalised.
    EXPECT_EQ(chrome["url"], " pas une adresse ");
    EXPECT_EQ(app["name"], "Code");
    EXPECT_EQ(app["url"], "ftp://garde");
    EXPECT_EQ(app["app"], "/Applications/Code.app");
    EXPECT_EQ(run.answer("idn")->at("ok")["url"], "http://xn--caf-dma.fr/menu%20du%20jour");
    std::set<std::string> ids = {id, chrome["id"], app["id"], run.answer("idn")->at("ok")["id"]};
    // Four distinct ids, even for services added within the same millisecond.
    EXPECT_EQ(ids.size(), 4u);

    auto created = run.of_kind("platform", "create_webview");
    // Chrome and app services get no web view.
    ASSERT_EQ(created.size(), 3u);  // the shell page, then the two web services
    EXPECT_EQ(created[1]["webview"], id);
    EXPECT_EQ(created[1]["url"], "https://exemple.fr/");

    // The web view first, then the menu, then the layout, which leaves it
    // off-screen while the home pane is shown.
    int made = platform_index(run, "create_webview", id);
    int menu = platform_index(run, "set_app_menu", "", made);
    int placed = platform_index(run, "set_webview_bounds", id, menu);
    ASSERT_GT(made, 0);
    ASSERT_GT(menu, made);
    ASSERT_GT(placed, menu);
    // An x of -21400 keeps the view off-screen while the home pane is shown.
    EXPECT_EQ(run.lines[static_cast<std::size_t>(placed)]["bounds"],
              json({{"x", -21400}, {"y", 40}, {"width", 1328}, {"height", 860}}));
    auto menus = run.of_kind("platform", "set_app_menu");
    // One menu at start, then one per add.
    ASSERT_EQ(menus.size(), 5u);  // the start, then one per service added
    // Service shortcuts start at CmdOrCtrl+2 and follow the order of adding; Chrome and app
    // services get one too.
    EXPECT_EQ(service_items(menus.back()),
              (std::vector<json>{{"go:" + id, "Mon site", "CmdOrCtrl+2"},
                                 {"go:" + chrome["id"].get<std::string>(), "Perso", "CmdOrCtrl+3"},
                                 {"go:" + app["id"].get<std::string>(), "Code", "CmdOrCtrl+4"},
                                 {"go:" + run.answer("idn")->at("ok")["id"].get<std::string>(), "Café",
                                  "CmdOrCtrl+5"}}));

    json listed = run.answer("list")->at("ok");
    EXPECT_EQ(listed, json::array({web, chrome, app, run.answer("idn")->at("ok")}));
    std::string file = read_file(test::data_folder(home.path()) / "services.json");
    // The file is indented by two spaces, in field order.
    std::string first_entry = "[\n  {\n    \"id\": \"" + id +
                              "\",\n    \"name\": \"Mon site\",\n    \"kind\": \"web\",\n"
                              "    \"url\": \"https://exemple.fr/\",\n    \"browser\": true,\n"
                              "    \"profile\": \"\",\n    \"profile_name\": \"\",\n    \"app\": \"\",\n"
                              "    \"icon\": \"globe\"\n  },\n  {\n";
    EXPECT_TRUE(file.starts_with(first_entry)) << file;
    // No newline at the end; the last entry has an empty icon.
    EXPECT_TRUE(file.ends_with("\"icon\": \"\"\n  }\n]")) << file;
    EXPECT_EQ(json::parse(file), listed);
}

TEST(SetupHost, SaveSetupChecksThenSavesSettingsDefaultsAndChrome) {
    TempDir home;
    // The blank name is replaced by one built from profile_name, and "garde" is kept as the
    // address.
    json chrome = {{"name", " "}, {"profile", "Profile 1"}, {"profile_name", "Léa"}, {"url", "garde"}};
    auto run = test::run_host(
        home.path(),
        {
            setup("blank", " \t", "pas un partage", json::array({"whatsapp"})),
            setup("smb", "Léa", " SMB://nas/partage", json::array({"whatsapp"})),
            setup("nfs", "Léa", "nfs://nas", json::array({"whatsapp"})),
            shell_call("settings0", "get_settings", json::object()),
            setup("ok", "  Léa ", "   ", json::array({"whatsapp", "inconnu", "gmail", "chrome"}), chrome),
            shell_call("list", "get_services", json::object()),
            shell_call("settings", "get_settings", json::object()),
        });
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    // The blank first name is reported before the share is checked.
    EXPECT_EQ(run.answer("blank")->value("err", ""), "Indique ton prénom.");
    // A share with a leading space and an uppercase scheme is refused, and so is a non-smb one.
    EXPECT_EQ(run.answer("smb")->value("err", ""), "Le partage réseau doit commencer par smb://");
    EXPECT_EQ(run.answer("nfs")->value("err", ""), "Le partage réseau doit commencer par smb://");
    // The failed setups stored nothing: the settings are still unconfigured.
    EXPECT_EQ(run.answer("settings0")->at("ok")["configure"], false);
    EXPECT_EQ(run.answer("ok")->at("ok"), nullptr);

    json settings = run.answer("settings")->at("ok");
    EXPECT_EQ(settings["prenom"], "Léa");
    EXPECT_EQ(settings["projets"], "/srv/projets");
    // A share of spaces only is accepted and stored empty.
    EXPECT_EQ(settings["partage"], "");
    EXPECT_EQ(settings["configure"], true);
    EXPECT_EQ(read_file(test::data_folder(home.path()) / "settings.json"),
              "{\n  \"prenom\": \"Léa\",\n  \"projets\": \"/srv/projets\",\n  \"partage\": \"\",\n"
              "  \"configure\": true\n}");

    // WhatsApp then Gmail, in the order asked, with their web views; the
    // unknown id and the "chrome" id in the list are ignored; the Chrome
    // entry is named after its profile.
    auto created = run.of_kind("platform", "create_webview");
    ASSERT_EQ(created.size(), 3u);
    EXPECT_EQ(created[1]["webview"], "whatsapp");
    EXPECT_EQ(created[1]["url"], "https://web.whatsapp.com/");
    EXPECT_EQ(created[2]["webview"], "gmail");
    EXPECT_EQ(created[2]["url"], "https://mail.google.com/mail/u/0/");
    // The list holds whatsapp, then gmail, then the Chrome entry, with the defaults filled in.
    EXPECT_EQ(run.answer("list")->at("ok"),
              json::parse(R"([
                {"id":"whatsapp","name":"WhatsApp","kind":"web","url":"https://web.whatsapp.com/","browser":false,
                 "profile":"","profile_name":"","app":"","icon":"whatsapp"},
                {"id":"gmail","name":"Gmail","kind":"web","url":"https://mail.google.com/mail/u/0/","browser":false,
                 "profile":"","profile_name":"","app":"","icon":"gmail"},
                {"id":"chrome","name":"Chrome – Léa","kind":"chrome","url":"garde","browser":false,
                 "profile":"Profile 1","profile_name":"Léa","app":"","icon":"chrome"}])"));
    EXPECT_EQ(json::parse(read_file(test::data_folder(home.path()) / "services.json")), run.answer("list")->at("ok"));

    // Then the menu, the layout and the event, once.
    auto event = run.index_of({{"event", "services-changed"}, {"target", "shell"}, {"payload", nullptr}});
    ASSERT_GT(event, 0);
    EXPECT_EQ(run.of_kind("event", "services-changed").size(), 1u);
    // The menu after gmail's web view, then gmail's layout after that menu.
    int menu = platform_index(run, "set_app_menu", "", platform_index(run, "create_webview", "gmail"));
    int placed = platform_index(run, "set_webview_bounds", "gmail", menu);
    ASSERT_GT(menu, 0);
    ASSERT_GT(placed, menu);
    // The event comes after the layout.
    EXPECT_GT(event, placed);
    // Three services: whatsapp, gmail, chrome.
    EXPECT_EQ(service_items(run.lines[static_cast<std::size_t>(menu)]).size(), 3u);
}

TEST(SetupHost, AnIdAskedTwiceFailsOnTheSecondWebViewAndKeepsWhatWasDone) {
    TempDir home;
    auto run = test::run_host(home.path(),
                              {
                                  setup("twice", "Léa", "afp://nas/partage", json::array({"whatsapp", "whatsapp"}),
                                        {{"profile", "Profile 1"}}),
                                  shell_call("list", "get_services", json::object()),
                                  shell_call("settings", "get_settings", json::object()),
                              });
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    // The text of the failing web view creation is passed on as the answer.
    EXPECT_EQ(run.answer("twice")->value("err", ""), "a webview with label `whatsapp` already exists");

    // The settings are saved and the first WhatsApp stays, with its web view;
    // the Chrome entry is not added; services.json, the menu and the layout
    // wait for the next change of the list, and no event is sent.
    EXPECT_EQ(run.answer("settings")->at("ok")["partage"], "afp://nas/partage");
    EXPECT_NE(read_file(test::data_folder(home.path()) / "settings.json").find("\"partage\": \"afp://nas/partage\""),
              std::string::npos);
    json listed = run.answer("list")->at("ok");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], "whatsapp");
    // services.json still holds the start's empty list.
    EXPECT_EQ(read_file(test::data_folder(home.path()) / "services.json"), "[]");
    EXPECT_EQ(run.of_kind("platform", "set_app_menu").size(), 1u);
    // The first WhatsApp view was never placed.
    EXPECT_EQ(platform_index(run, "set_webview_bounds", "whatsapp"), -1);
    EXPECT_TRUE(run.of_kind("event", "services-changed").empty());
}

using test::DataOnSmallDisk;

// A full or read-only disk: the settings and a new service are answered as
// not saved and are not kept, so that the form stays open and what the user
// sees is what the next start shows.
TEST(SetupHost, SettingsOrAServiceTheDiskRefusesAreAnsweredAndNotKept) {
    QUILMERA_NEED_SMALL_DISKS();
    struct Case {
        const char* what;
        std::function<void(test::SmallDisk&)> refuse;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"plein", [](test::SmallDisk& disk) { disk.fill(); }, "le disque est plein"},
        {"lecture seule", [](test::SmallDisk& disk) { disk.set_read_only(true); }, "le disque refuse l’écriture"},
    };
    for (const auto& [what, refuse, cause] : cases) {
        SCOPED_TRACE(what);
        DataOnSmallDisk data;
        refuse(*data.disk);
        auto run = test::run_host(data.home.path(),
                                  {
                                      setup("setup", "Léa", "", json::array({"gmail"})),
                                      add("add", {{"name", "Site"}, {"kind", "web"}, {"url", "exemple.fr"}}),
                                      shell_call("settings", "get_settings", json::object()),
                                      shell_call("list", "get_services", json::object()),
                                  });
        ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
        // The settings error names the file and then the cause.
        EXPECT_EQ(run.answer("setup")->value("err", ""), "Réglages non enregistrés : settings.json : " + cause);
        EXPECT_EQ(run.answer("add")->value("err", ""), "Service non enregistré : services.json : " + cause);
        json settings = run.answer("settings")->at("ok");
        // Nothing of the refused setup is kept in memory.
        EXPECT_EQ(settings["prenom"], "");
        EXPECT_EQ(settings["configure"], false);
        // The refused service is not listed.
        EXPECT_EQ(run.answer("list")->at("ok"), json::array());
        // The added service's web view is made, then closed again.
        auto made = run.of_kind("platform", "create_webview");
        ASSERT_EQ(made.size(), 2u);
        std::string label = made[1]["webview"];
        EXPECT_TRUE(label.starts_with("s")) << label;
        // Closed after being made.
        EXPECT_GT(platform_index(run, "close_webview", label), platform_index(run, "create_webview", label));
        EXPECT_TRUE(run.of_kind("event", "services-changed").empty());
        // settings.json was never written.
        EXPECT_EQ(data.file("settings.json"), "<absent>");
        EXPECT_EQ(data.file("services.json"), "[]");
        // The list the application writes again at its start, unasked.
        EXPECT_NE(read_file(data.home.path() / "Library/Logs/Quilmera/web.log")
                      .find(" [app] liste des services non enregistrée : "),
                  std::string::npos);
    }
}

// Room for the settings but not for the list: the settings are saved, the
// services stay for this run, and the answer says that the list is not saved.
TEST(SetupHost, ServicesTheDiskRefusesAfterTheSettingsAreSaidNotSaved) {
    QUILMERA_NEED_SMALL_DISKS();
    DataOnSmallDisk data;
    // Leaves room for a single 4096-byte page: settings.json fits, services.json then finds the
    // disk full.
    data.disk->fill(4096);  // one page: settings.json takes it
    auto run = test::run_host(data.home.path(), {
                                                    setup("setup", "Léa", "", json::array({"gmail"})),
                                                    shell_call("settings", "get_settings", json::object()),
                                                    shell_call("list", "get_services", json::object()),
                                                });
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    // The error is about the list only, after the settings went through.
    EXPECT_EQ(run.answer("setup")->value("err", ""), "Services non enregistrés : services.json : le disque est plein");
    // The settings are saved and kept.
    EXPECT_EQ(run.answer("settings")->at("ok")["configure"], true);
    EXPECT_NE(data.file("settings.json").find("\"prenom\": \"Léa\""), std::string::npos);
    // The gmail service stays for this run.
    ASSERT_EQ(run.answer("list")->at("ok").size(), 1u);
    // The change is still announced, once.
    EXPECT_EQ(run.of_kind("event", "services-changed").size(), 1u);
    // On disk the list stays as it was.
    EXPECT_EQ(data.file("services.json"), "[]");
}

}  // namespace
}  // namespace quilmera
