// The application menu, what every menu id does, the context menu of a
// service and the removal of a service after the dialog's answer.

#include <gtest/gtest.h>

#include "main/app_menu.hpp"
#include "main/menu_events.hpp"
#include "platform/headless/headless_platform.hpp"
#include "shell_app.hpp"

namespace quilmera {
namespace {

Service service(std::string id, std::string kind) {
    Service s;
    s.id = id;
    s.name = "Nom " + id;
    s.kind = ServiceKind::from_text(std::move(kind));
    if (s.kind == "web") s.url = "https://" + id + ".example/";
    return s;
}

// Ten services, with s1 of Chrome kind and s2 of application kind. The View submenu holds 2 fixed
// entries, then the 10 services, then a separator and "reload", 14 in all. Service i gets
// CmdOrCtrl+(i+2) only when i is below 8, so s0 takes +2, s7 takes +9, and s8 and s9 get no
// shortcut.
TEST(AppMenu, FourSubmenusAndAShortcutForTheFirstEightServices) {
    std::vector<Service> services;
    for (int i = 0; i < 10; ++i) services.push_back(service("s" + std::to_string(i), i == 1 ? "chrome" : i == 2 ? "app" : "web"));
    json menu = menu_to_json(app_menu_items(services));

    // Separators carry no text and are shown as "---" so that their position is checked too.
    auto texts = [](const json& items) {
        std::vector<std::string> out;
        for (const auto& item : items) out.push_back(item.value("text", "---"));
        return out;
    };
    ASSERT_EQ(texts(menu), (std::vector<std::string>{"Quilmera", "Édition", "Affichage", "Fenêtre"}));
    EXPECT_EQ(texts(menu[0]["items"]),
              (std::vector<std::string>{"À propos de Quilmera", "---", "Ajouter un service…", "Réglages…", "---",
                                        "Masquer Quilmera", "Masquer les autres", "---", "Quitter Quilmera"}));
    EXPECT_EQ(menu[0]["items"][2], json({{"kind", "item"}, {"id", "add"}, {"text", "Ajouter un service…"},
                                         {"accelerator", "CmdOrCtrl+Shift+N"}}));
    EXPECT_EQ(menu[0]["items"][3]["accelerator"], "CmdOrCtrl+,");
    EXPECT_EQ(menu[0]["items"][8]["predefined"], "quit");
    EXPECT_EQ(texts(menu[1]["items"]), (std::vector<std::string>{"Annuler", "Rétablir", "---", "Couper", "Copier",
                                                                 "Coller", "Tout sélectionner"}));
    EXPECT_EQ(texts(menu[3]["items"]), (std::vector<std::string>{"Réduire", "Plein écran"}));
    EXPECT_EQ(menu[3]["items"][1]["predefined"], "fullscreen");

    const json& view = menu[2]["items"];
    ASSERT_EQ(view.size(), 2u + 10u + 2u);
    EXPECT_EQ(view[0], json({{"kind", "item"}, {"id", "go:claude"}, {"text", "Accueil"}, {"accelerator", "CmdOrCtrl+1"}}));
    EXPECT_EQ(view[1], json({{"kind", "item"}, {"id", "go:suivi"}, {"text", "Suivi WhatsApp"}, {"accelerator", "CmdOrCtrl+J"}}));
    // Chrome and application services take their position like the others.
    for (int i = 0; i < 10; ++i) {
        const json& item = view[2 + i];
        EXPECT_EQ(item["id"], "go:s" + std::to_string(i));
        EXPECT_EQ(item["text"], "Nom s" + std::to_string(i));
        EXPECT_EQ(item.value("accelerator", ""), i < 8 ? "CmdOrCtrl+" + std::to_string(i + 2) : "") << i;
    }
    EXPECT_EQ(view[12]["kind"], "separator");
    EXPECT_EQ(view[13], json({{"kind", "item"}, {"id", "reload"}, {"text", "Recharger le service"}, {"accelerator", "CmdOrCtrl+R"}}));
}

class Menus : public test::ShellApp {
protected:
    // Four services: two web services, one Chrome service and one application service. The main
    // window is opened so that menu actions and popups have a window to use.
    Menus() {
        set_services({service("gmail", "web"), service("site", "web"), service("pro", "chrome"), service("notes", "app")});
        open_window();
    }
};

// Every case starts with "claude" active and no records. It collects the emitted events as [name,
// payload] and the web views reloaded. "tab:42", "add" and "setup" first make "claude" active and
// then emit their event. "ctx:reload:site" reloads that service even though it is not active. An
// unknown target or a malformed id does nothing. No id may open a message dialog, not even
// "ctx:remove:absent".
TEST_F(Menus, EveryIdForm) {
    struct Case {
        std::string id;
        std::vector<json> events;  // [name, payload] in order
        std::vector<std::string> reloads;
    };
    const Case cases[] = {
        {"go:suivi", {{"active", "suivi"}}, {}},
        {"go:gmail", {{"active", "gmail"}}, {}},
        {"tab:42", {{"active", "claude"}, {"tab", "42"}}, {}},
        {"zoom:+", {{"zoom", "+"}}, {}},
        {"add", {{"active", "claude"}, {"add-service", nullptr}}, {}},
        {"setup", {{"active", "claude"}, {"open-setup", nullptr}}, {}},
        {"reload", {}, {}},  // the home view is active: nothing to reload
        {"ctx:reload:site", {}, {"site"}},
        {"ctx:reload:absent", {}, {}},
        {"ctx:remove:absent", {}, {}},
        {"go:absent", {}, {}},
        {"inconnu", {}, {}},
        {"go", {}, {}},
        {"Add", {}, {}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        set_active("claude");
        platform_.clear_records();
        app_.handle_menu(c.id);
        std::vector<json> events;
        std::vector<std::string> reloads;
        for (const auto& r : platform_.records()) {
            if (r.contains("event")) events.push_back({r["event"], r["payload"]});
            if (r.value("platform", "") == "reload_webview") reloads.push_back(r["webview"]);
            EXPECT_NE(r.value("platform", ""), "message_dialog");
        }
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(reloads, c.reloads);
    }

    // "Recharger le service" reloads the active web service only.
    app_.handle_menu("go:site");
    platform_.clear_records();
    app_.handle_menu("reload");
    EXPECT_EQ(records("platform", "reload_webview"), std::vector<json>({{{"platform", "reload_webview"}, {"webview", "site"}}}));
}

// A web service's menu offers reload, a separator and removal. Chrome and application services
// offer removal only. An unknown id answers null without a popup. Once the main window is closed,
// a known id fails with "fenêtre absente" while an unknown id still answers null.
TEST_F(Menus, ServiceContextMenu) {
    EXPECT_EQ(*call("service_menu", {{"id", "gmail"}}), nullptr);
    auto popups = records("platform", "popup_context_menu");
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0]["window"], "main");
    EXPECT_EQ(popups[0]["items"], json::parse(R"([
        {"kind": "item", "id": "ctx:reload:gmail", "text": "Recharger"},
        {"kind": "separator"},
        {"kind": "item", "id": "ctx:remove:gmail", "text": "Supprimer « Nom gmail »…"}])"));

    // A Chrome or application service can only be removed.
    for (const char* id : {"pro", "notes"}) {
        platform_.clear_records();
        EXPECT_EQ(*call("service_menu", {{"id", id}}), nullptr);
        EXPECT_EQ(records("platform", "popup_context_menu")[0]["items"],
                  json::array({{{"kind", "item"}, {"id", std::string("ctx:remove:") + id},
                                {"text", std::string("Supprimer « Nom ") + id + " »…"}}}));
    }

    platform_.clear_records();
    EXPECT_EQ(*call("service_menu", {{"id", "absent"}}), nullptr);
    EXPECT_TRUE(platform_.records().empty());

    ASSERT_TRUE(platform_.close_window("main").ok());
    EXPECT_EQ(call("service_menu", {{"id", "gmail"}}).error(), "fenêtre absente");
    EXPECT_EQ(*call("service_menu", {{"id", "absent"}}), nullptr);
}

// The title "(4) Site" is reported for "site", which is then made active and added to the
// notifying set. Only the exact answer "Supprimer" removes the service: "Annuler", a dismissed
// dialog and lower-case "supprimer" change nothing.
TEST_F(Menus, RemovalDialogAnsweredLater) {
    // The active service shows a count in its title and the badge holds it.
    auto callbacks = *platform_.webview_callbacks("site");
    callbacks.on_title_changed("(4) Site");
    app_.handle_menu("go:site");
    {
        std::lock_guard lock(app_.state().notifying_mutex);
        app_.state().notifying.insert("site");
    }

    // Cancelled, dismissed or any other answer: nothing changes.
    for (std::optional<std::string> answer : {std::optional<std::string>("Annuler"), std::optional<std::string>(),
                                              std::optional<std::string>("supprimer")}) {
        platform_.clear_records();
        app_.handle_menu("ctx:remove:site");
        auto dialogs = records("platform", "message_dialog");
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0]["title"], "Supprimer le service");
        EXPECT_EQ(dialogs[0]["message"], "Supprimer « Nom site » de Quilmera ?");
        EXPECT_EQ(dialogs[0]["buttons"], json({"Supprimer", "Annuler"}));
        ASSERT_TRUE(platform_.answer_dialog(answer));
        // The answer is handled on a dialog thread, so those threads are joined before the records
        // are read.
        platform_.join_dialog_threads();
        EXPECT_EQ(records("platform", "close_webview").size(), 0u);
        EXPECT_TRUE(find_service(app_, "site"));
    }

    platform_.clear_records();
    app_.handle_menu("ctx:remove:site");
    ASSERT_TRUE(platform_.answer_dialog("Supprimer"));
    platform_.join_dialog_threads();

    // In order: the web view closes, the badge drops, the menu is rebuilt,
    // the home view comes back, the shell page reloads its list.
    std::vector<std::string> steps;
    // Keeps only the five records of interest, so the order check ignores any other records.
    for (const auto& r : platform_.records()) {
        std::string step = r.contains("event") ? "event " + r["event"].get<std::string>()
                                               : r.value("platform", std::string());
        if (step == "close_webview" || step == "set_badge" || step == "set_app_menu" || step == "event active" ||
            step == "event services-changed")
            steps.push_back(step);
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"close_webview", "set_badge", "set_app_menu", "event active",
                                               "event services-changed"}));
    // After removal the badge is set with no count.
    EXPECT_EQ(records("platform", "set_badge")[0]["count"], nullptr);
    EXPECT_EQ(records("event", "active")[0]["payload"], "claude");
    EXPECT_EQ(active(), "claude");
    EXPECT_FALSE(find_service(app_, "site"));
    json rebuilt = records("platform", "set_app_menu")[0];
    for (const auto& item : rebuilt["items"][2]["items"]) EXPECT_NE(item.value("id", ""), "go:site");
    // The saved services file now holds the three remaining services.
    EXPECT_EQ(json::parse(test::read_file(data_.path() / "services.json")).size(), 3u);
    std::lock_guard lock(app_.state().notifying_mutex);
    // Removal leaves the notifying set alone: "site" is still in it.
    EXPECT_TRUE(app_.state().notifying.contains("site"));
}

// "pro" is a Chrome service that is neither active nor holding a web view. Removing it closes no
// web view and sends no "active" event, only "services-changed", and "claude" stays active.
TEST_F(Menus, RemovingAServiceThatIsNotActiveOrHasNoWebView) {
    app_.handle_menu("ctx:remove:pro");
    ASSERT_TRUE(platform_.answer_dialog("Supprimer"));
    platform_.join_dialog_threads();
    EXPECT_FALSE(find_service(app_, "pro"));
    EXPECT_TRUE(records("platform", "close_webview").empty());
    EXPECT_TRUE(records("event", "active").empty());
    EXPECT_EQ(records("event", "services-changed").size(), 1u);
    EXPECT_EQ(active(), "claude");
}

}  // namespace
}  // namespace quilmera
