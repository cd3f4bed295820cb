// Menus, badges, activations and listings through the headless host, as the
// pages and the desktop reach them.

#include <gtest/gtest.h>

#include <functional>

#include "support/data_on_small_disk.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

namespace quilmera {
namespace {

using test::run_host;
using test::TempDir;

// Four services, one of each kind plus a second web one; "site" carries markup in its name so the
// tests can see names passed on verbatim. Their order fixes the menu: with this list "site" is
// item 3 of the view submenu with CmdOrCtrl+3, and "notes" is item 5 with CmdOrCtrl+5.
constexpr const char* kServices = R"([
  {"id":"gmail","name":"Gmail","kind":"web","url":"https://mail.google.com/"},
  {"id":"site","name":"<b>a_b</b>","kind":"web","url":"https://site.example/"},
  {"id":"pro","name":"Pro","kind":"chrome","profile":"Profile 1","profile_name":"Léa"},
  {"id":"notes","name":"Notes","kind":"app","app":"Notes"}
])";

TEST(MenusHost, MenuContextMenuAndRemoval) {
    TempDir home;
    test::write_file(test::data_folder(home.path()) / "services.json", kServices);
    // Requests 1 to 5 show "site", open its context menu, ask to remove it and confirm with
    // "Supprimer". Requests 7 to 9 ask to remove "gmail" and dismiss the dialog with a null
    // answer, so only the first removal goes through.
    auto run = run_host(home.path(), {
        {{"id", 1}, {"menu", "go:site"}},
        {{"id", 2}, {"cmd", "service_menu"}, {"args", {{"id", "site"}}}},
        {{"id", 3}, {"menu", "ctx:remove:site"}},
        {{"id", 4}, {"dialog_answer", "Supprimer"}},
        {{"id", 5}, {"dialogs_answered", true}},
        {{"id", 6}, {"cmd", "get_services"}},
        {{"id", 7}, {"menu", "ctx:remove:gmail"}},
        {{"id", 8}, {"dialog_answer", nullptr}},
        {{"id", 9}, {"dialogs_answered", true}},
        {{"id", 10}, {"cmd", "get_services"}},
    });
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;

    // The menu at start, then again after the removal.
    auto menus = run.of_kind("platform", "set_app_menu");
    // One menu at start and one after the confirmed removal; the dismissed one rebuilds nothing.
    ASSERT_EQ(menus.size(), 2u);
    // Item 2 of the app menu is the "Affichage" submenu that holds the service entries.
    const json& view = menus[0]["items"][2];
    EXPECT_EQ(view["text"], "Affichage");
    // The name reaches the menu text unescaped, and the shortcut number follows the item's
    // position.
    EXPECT_EQ(view["items"][3], json({{"kind", "item"}, {"id", "go:site"}, {"text", "<b>a_b</b>"}, {"accelerator", "CmdOrCtrl+3"}}));
    EXPECT_EQ(view["items"][5]["accelerator"], "CmdOrCtrl+5");
    // Once "site" is gone, "pro" moves up into position 3.
    EXPECT_EQ(menus[1]["items"][2]["items"][3]["id"], "go:pro");
    // The menu is set before the main window is created.
    EXPECT_LT(run.index_of(menus[0]), run.index_of(run.of_kind("platform", "create_window")[0]));

    // service_menu answers with a null result; the menu itself shows up as a popup_context_menu
    // platform line.
    EXPECT_EQ(run.answer(2)->at("ok"), nullptr);
    EXPECT_EQ(run.of_kind("platform", "popup_context_menu")[0]["items"][2]["text"], "Supprimer « <b>a_b</b> »…");
    EXPECT_EQ(run.of_kind("platform", "message_dialog")[0]["message"], "Supprimer « <b>a_b</b> » de Quilmera ?");

    std::vector<json> ids;
    // Answer 6 comes after the confirmed removal: the other services keep their order.
    json listed = run.answer(6)->at("ok");
    for (const auto& s : listed) ids.push_back(s["id"]);
    EXPECT_EQ(ids, (std::vector<json>{"gmail", "pro", "notes"}));
    EXPECT_EQ(run.answer(10)->at("ok").size(), 3u);  // the dismissed dialog removed nothing
    EXPECT_EQ(json::parse(test::read_file(test::data_folder(home.path()) / "services.json")).size(), 3u);
    // Only the removed service's web view is closed; the dismissed removal closes nothing.
    EXPECT_EQ(run.of_kind("platform", "close_webview"), std::vector<json>({{{"platform", "close_webview"}, {"webview", "site"}}}));
    EXPECT_EQ(run.of_kind("event", "services-changed").size(), 1u);
    // The first active event comes from go:site; the second, with "claude", comes after the shown
    // service was removed.
    auto active = run.of_kind("event", "active");
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active[1]["payload"], "claude");
}

// The data folder on a disk that refuses the write: the confirmed removal
// changes nothing and a dialog says why; the next start still has the
// service, and once the disk takes the file the removal goes through.
TEST(MenusHost, ARemovalTheDiskRefusesKeepsTheServiceAndSaysWhy) {
    QUILMERA_NEED_SMALL_DISKS();
    struct Case {
        const char* what;
        // Called with true to make the disk refuse writes, and with false to let it take them
        // again.
        std::function<void(test::SmallDisk&, bool)> refuse;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"plein", [](test::SmallDisk& disk, bool on) { on ? disk.fill() : disk.free_space(); }, "le disque est plein"},
        {"lecture seule", [](test::SmallDisk& disk, bool on) { disk.set_read_only(on); }, "le disque refuse l’écriture"},
    };
    // Builds five requests with consecutive ids from `from`, so the listing is answer from + 4,
    // which is answer 5 for remove_site(1).
    auto remove_site = [](int from) {
        return std::vector<json>{
            {{"id", from}, {"menu", "go:site"}},
            {{"id", from + 1}, {"menu", "ctx:remove:site"}},
            {{"id", from + 2}, {"dialog_answer", "Supprimer"}},
            {{"id", from + 3}, {"dialogs_answered", true}},
            test::shell_call(from + 4, "get_services"),
        };
    };
    // Keeps only the ids, so lists are compared by membership and order.
    auto ids = [](const json& services) {
        std::vector<std::string> out;
        for (const auto& s : services) out.push_back(s["id"]);
        return out;
    };
    for (const auto& [what, refuse, cause] : cases) {
        SCOPED_TRACE(what);
        test::DataOnSmallDisk data(kServices);
        // The refusal starts before the host runs, so the host's own write of the list at start
        // fails as well.
        refuse(*data.disk, true);
        auto input = remove_site(1);
        // Id 6 answers the error dialog that follows the refused write.
        input.push_back({{"id", 6}, {"dialog_answer", "OK"}});
        auto run = run_host(data.home.path(), input);
        ASSERT_EQ(run.exit_code, 0) << run.stderr_text;

        auto dialogs = run.of_kind("platform", "message_dialog");
        // The confirmation dialog, then the error dialog.
        ASSERT_EQ(dialogs.size(), 2u);
        // The message names the file and then the disk's cause, in the same form as the log line
        // below.
        EXPECT_EQ(dialogs[1], json({{"platform", "message_dialog"},
                                    {"title", "Supprimer le service"},
                                    {"message", "Service non supprimé : services.json : " + cause},
                                    {"kind", "error"},
                                    {"buttons", {"OK"}}}));
        // The service is still listed in memory after the refused write.
        EXPECT_EQ(ids(run.answer(5)->at("ok")), (std::vector<std::string>{"gmail", "site", "pro", "notes"}));
        EXPECT_TRUE(run.of_kind("platform", "close_webview").empty());
        EXPECT_EQ(run.of_kind("platform", "set_app_menu").size(), 1u);  // the start's
        EXPECT_TRUE(run.of_kind("event", "services-changed").empty());
        // Only go:site made the service active; the failed removal adds no event.
        EXPECT_EQ(run.of_kind("event", "active").size(), 1u);  // go:site only
        // The file is byte for byte the list the test wrote.
        EXPECT_EQ(data.file("services.json"), kServices);
        // The start's own write of the list is refused too: one line each.
        std::string log = test::read_file(data.home.path() / "Library/Logs/Quilmera/web.log");
        std::string line = " [app] liste des services non enregistrée : services.json : " + cause;
        std::size_t lines = 0;
        // Searching again from at + 1 counts every occurrence: one for the start's write and one
        // for the removal.
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
        EXPECT_EQ(lines, 2u) << log;

        // The next start has it; with room, it goes.
        refuse(*data.disk, false);
        auto input_again = remove_site(1);
        // Answer 0 lists the services before anything is removed.
        input_again.insert(input_again.begin(), test::shell_call(0, "get_services"));
        auto again = run_host(data.home.path(), input_again);
        ASSERT_EQ(again.exit_code, 0) << again.stderr_text;
        EXPECT_EQ(ids(again.answer(0)->at("ok")), (std::vector<std::string>{"gmail", "site", "pro", "notes"}));
        EXPECT_EQ(ids(again.answer(5)->at("ok")), (std::vector<std::string>{"gmail", "pro", "notes"}));
        // This time the only dialog is the confirmation.
        EXPECT_EQ(again.of_kind("platform", "message_dialog").size(), 1u);
        EXPECT_EQ(ids(json::parse(data.file("services.json"))), (std::vector<std::string>{"gmail", "pro", "notes"}));
    }
}

TEST(MenusHost, NotificationsAndTheBadge) {
    TempDir home;
    test::write_file(test::data_folder(home.path()) / "services.json", kServices);
    // A web notification sent by the gmail page, with its page address.
    auto notify = [](int id, const char* title) {
        return json{{"id", id}, {"cmd", "web_notify"}, {"args", {{"title", title}, {"body", "corps"}}},
                    {"webview", "gmail"}, {"url", "https://mail.google.com/mail/u/0/"}};
    };
    // The first notification arrives while gmail is not shown. The second comes while gmail is
    // shown and the window has focus. The third comes after focus is lost.
    auto run = run_host(home.path(), {
        notify(1, "Nouveau message"),
        {{"id", 2}, {"menu", "go:gmail"}},
        {{"id", 3}, {"window_event", "focused"}},
        notify(4, "vu"),
        {{"id", 5}, {"window_event", "focus_lost"}},
        notify(6, "encore"),
    });
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    for (int id : {1, 4, 6}) EXPECT_EQ(run.answer(id)->at("ok"), nullptr);

    std::vector<std::string> titles;
    for (const auto& n : run.of_kind("platform", "notify")) {
        titles.push_back(n["title"]);
        EXPECT_EQ(n["sound"], "Glass");
    }
    // "vu" is missing: the notification from the shown, focused service is not displayed.
    EXPECT_EQ(titles, (std::vector<std::string>{"Nouveau message", "encore"}));
    std::vector<json> badges;
    for (const auto& b : run.of_kind("event", "badge"))
        if (b["payload"][0] != "suivi") badges.push_back(b["payload"]);  // the follow-up's own badge
    // Badge goes to 1, back to 0 once gmail is shown and focused, then to 1 again.
    EXPECT_EQ(badges, (std::vector<json>{{"gmail", 1}, {"gmail", 0}, {"gmail", 1}}));
    std::vector<json> dock;
    for (const auto& b : run.of_kind("platform", "set_badge")) dock.push_back(b["count"]);
    // A zero count clears the Dock badge with a null, though the log below writes it as 0.
    EXPECT_EQ(dock, (std::vector<json>{1, nullptr, 1}));
    // Window attention is asked once per notification shown, so twice.
    EXPECT_EQ(run.of_kind("platform", "request_window_attention").size(), 2u);
    auto log = test::read_file(home.path() / "Library/Logs/Quilmera/web.log");
    EXPECT_NE(log.find(" [app] pastille Dock : 1\n"), std::string::npos);
    EXPECT_NE(log.find(" [app] pastille Dock : 0\n"), std::string::npos);
}

TEST(MenusHost, ChromeAndApplicationServices) {
    TempDir home;
    test::write_file(test::data_folder(home.path()) / "services.json", kServices);
    // The tool lines set the results of system tools: pgrep finds a process, and osascript fails,
    // which leads to the permission dialog. The last gives pgrep an exit value that is not a
    // number.
    auto run = run_host(home.path(), {
        {{"id", 1}, {"cmd", "show_service"}, {"args", {{"id", "notes"}}}},
        {{"id", 2}, {"tool", "pgrep"}, {"exit", 0}, {"out", "4242\n"}},
        {{"id", 3}, {"tool", "osascript"}, {"exit", 1}},
        {{"id", 4}, {"menu", "go:pro"}},
        {{"id", 5}, {"until", {{"platform", "message_dialog"}}}},
        {{"id", 6}, {"dialog_answer", "Ouvrir les réglages"}},
        {{"id", 7}, {"dialogs_answered", true}},
        {{"id", 8}, {"tool", "pgrep"}, {"exit", "zéro"}},
    });
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    std::vector<json> argv;
    for (const auto& t : run.of_kind("platform", "system_tool")) argv.push_back(t["argv"]);
    // Five tools, in order: open Notes, look for Chrome, run osascript, open Chrome, then open the
    // privacy pane the dialog's button leads to.
    ASSERT_EQ(argv.size(), 5u);
    EXPECT_EQ(argv[0], json({"open", "-a", "Notes"}));
    EXPECT_EQ(argv[1], json({"pgrep", "-x", "Google Chrome"}));
    EXPECT_EQ(argv[2][0], "osascript");
    EXPECT_EQ(argv[3], json({"open", "-a", "Google Chrome"}));
    EXPECT_EQ(argv[4], json({"open", "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"}));
    EXPECT_EQ(run.of_kind("platform", "message_dialog")[0]["title"], "Autorisation nécessaire");
    // Showing app or Chrome services never makes them the active pane.
    EXPECT_TRUE(run.of_kind("event", "active").empty());
    // The non-numeric exit value comes back as an error answer.
    EXPECT_TRUE(run.answer(8)->contains("err"));
}

TEST(MenusHost, Listings) {
    TempDir home;
    std::filesystem::create_directories(home.path() / "Projets/client");
    // Chrome's profile cache: one profile with a name and an email, and "Default" with no fields.
    test::write_file(home.path() / "Library/Application Support/Google/Chrome/Local State",
                     R"({"profile":{"info_cache":{"Profile 1":{"name":"Pro","user_name":"pro@x.fr"},"Default":{}}}})");
    // "projets" points at the folder made above, so list_folders lists its subfolders.
    test::write_file(test::data_folder(home.path()) / "settings.json",
                     R"({"prenom":"Léa","projets":")" + (home.path() / "Projets").string() +
                         R"(","partage":"afp://nas/partage","configure":true})");
    auto run = run_host(home.path(), {
        {{"id", 1}, {"cmd", "list_folders"}},
        {{"id", 2}, {"cmd", "list_chrome_profiles"}},
        {{"id", 3}, {"cmd", "mount_nas"}},
        {{"id", 4}, {"until", {{"platform", "system_tool"}}}},
    });
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    EXPECT_EQ(run.answer(1)->at("ok"), json({"client"}));
    // Profiles come sorted by directory; one with no name uses its directory as name and an empty
    // user.
    EXPECT_EQ(run.answer(2)->at("ok"), json({{"Default", "Default", ""}, {"Profile 1", "Pro", "pro@x.fr"}}));
    EXPECT_EQ(run.answer(3)->at("ok"), nullptr);
    // mount_nas opens the share address from the settings as it is.
    EXPECT_EQ(run.of_kind("platform", "system_tool")[0]["argv"], json({"open", "afp://nas/partage"}));
}

}  // namespace
}  // namespace quilmera
