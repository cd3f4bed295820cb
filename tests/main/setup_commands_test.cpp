// add_service and save_setup on the headless platform, where a test can
// remove files between two calls and run without window "main".

#include <gtest/gtest.h>

#include <chrono>

#include "main/app.hpp"
#include "main/service_files.hpp"
#include "platform/headless/headless_platform.hpp"
#include "startup/startup.hpp"
#include "support/page_calls.hpp"
#include "support/temp_dir.hpp"
#include "wa/first_name.hpp"

namespace quilmera {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

class SetupCommands : public ::testing::Test {
protected:
    SetupCommands() : platform_(dir_.path()), app_(platform_) { wire_core(app_); }

    void open_window() { ASSERT_TRUE(platform_.create_window({"main", "Quilmera", {1400, 900}}).ok()); }

    Result<json> call(const std::string& command, json args) {
        return test::answer_now(app_,
                                {command, std::move(args), false, {"main", "shell", "quilmera://localhost/index.html"}});
    }

    std::vector<Service> services() {
        std::lock_guard lock(app_.state().services_mutex);
        return app_.state().services;
    }

    std::size_t count(const std::string& kind, const std::string& name) {
        auto records = platform_.records();
        return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [&](const json& r) {
            return r.contains(kind) && r[kind] == name;
        }));
    }

    TempDir dir_;
    HeadlessPlatform platform_;
    App app_;
};

TEST_F(SetupCommands, AddServiceWithoutTheWindowChangesNothing) {
    auto answer = call("add_service", {{"svc", {{"name", "Site"}, {"kind", "web"}, {"url", "exemple.fr"}}}});
    EXPECT_EQ(answer.error(), "fenêtre absente");
    EXPECT_TRUE(services().empty());
    EXPECT_FALSE(fs::exists(dir_.path() / "services.json"));
    EXPECT_EQ(count("platform", "set_app_menu"), 0u);
}

TEST_F(SetupCommands, AnAddedServiceNeverTakesAnIdInUse) {
    // Every id of the next five seconds is taken: the new one comes after them.
    long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    {
        std::lock_guard lock(app_.state().services_mutex);
        for (long long ms = now; ms < now + 5000; ++ms)
            app_.state().services.push_back({"s" + std::to_string(ms), "x", "app", "", false, "", "", "x"});
    }
    auto added = call("add_service", {{"svc", {{"name", "Code"}, {"kind", "app"}, {"app", "code"}}}});
    ASSERT_TRUE(added.ok()) << added.error();
    EXPECT_EQ(added->at("id"), "s" + std::to_string(now + 5000));
}

TEST_F(SetupCommands, SaveSetupAgainCreatesNothingButRewritesBothFiles) {
    open_window();
    json args = {{"prenom", " Léa "}, {"projets", ""}, {"partage", "smb://nas"}, {"services", {"whatsapp", "gmail"}}};
    ASSERT_TRUE(call("save_setup", args).ok());
    EXPECT_EQ(user_first_name(), "Léa");
    std::string settings_text = read_file(dir_.path() / "settings.json");
    std::string services_text = read_file(dir_.path() / "services.json");

    fs::remove(dir_.path() / "settings.json");
    fs::remove(dir_.path() / "services.json");
    platform_.clear_records();
    ASSERT_TRUE(call("save_setup", args).ok());
    EXPECT_EQ(count("platform", "create_webview"), 0u);
    EXPECT_EQ(count("event", "services-changed"), 1u);
    EXPECT_EQ(read_file(dir_.path() / "settings.json"), settings_text);
    EXPECT_EQ(read_file(dir_.path() / "services.json"), services_text);
    EXPECT_EQ(services().size(), 2u);
}

// The settings form sends back the projects folder it was given, the home
// folder when none is set: that one stays unset; any other is kept.
TEST_F(SetupCommands, AnUnsetProjectsFolderSentBackAsTheHomeFolderStaysUnset) {
    test::ScopedEnv home("HOME", dir_.path().c_str());
    auto save = [&](const fs::path& projets) {
        json args = {{"prenom", "Léa"}, {"projets", projets.string()}, {"partage", ""}, {"services", json::array()}};
        EXPECT_TRUE(call("save_setup", args).ok());
        std::lock_guard lock(app_.state().settings_mutex);
        return app_.state().settings.projets;
    };
    EXPECT_EQ(save(dir_.path()), "");
    EXPECT_EQ(json::parse(read_file(dir_.path() / "settings.json"))["projets"], "");
    EXPECT_EQ(save(dir_.path() / "projets"), (dir_.path() / "projets").string());
    EXPECT_EQ(save(dir_.path()), dir_.path().string());  // once set, the home folder is a choice like another
}

TEST_F(SetupCommands, TheChromeEntryIsAddedOnceAndOnlyWithAProfile) {
    open_window();
    auto setup = [&](json chrome) {
        return call("save_setup", {{"prenom", "Léa"}, {"projets", ""}, {"partage", ""}, {"services", json::array()},
                                   {"chrome", std::move(chrome)}});
    };
    ASSERT_TRUE(setup({{"name", "Perso"}, {"profile", ""}}).ok());
    ASSERT_TRUE(setup(nullptr).ok());
    EXPECT_TRUE(services().empty());
    ASSERT_TRUE(setup({{"id", "x"}, {"name", " Mon Chrome "}, {"kind", "web"}, {"profile", "Default"},
                       {"icon", "globe"}})
                    .ok());
    ASSERT_TRUE(setup({{"name", "Autre"}, {"profile", "Profile 2"}}).ok());  // "chrome" is taken
    EXPECT_EQ(services(), (std::vector<Service>{{"chrome", " Mon Chrome ", "chrome", "", false, "Default", "", "",
                                                 "chrome"}}));
}

}  // namespace
}  // namespace quilmera
