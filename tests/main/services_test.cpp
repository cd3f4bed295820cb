// The service list and settings: record reading, the two files at start-up,
// the operations on AppState and the reading commands.

#include <gtest/gtest.h>

#include <array>

#include "assistant/tool_locator.hpp"
#include "main/app.hpp"
#include "main/service_commands.hpp"
#include "main/service_files.hpp"
#include "platform/headless/headless_platform.hpp"
#include "startup/startup.hpp"
#include "support/host_process.hpp"
#include "support/page_calls.hpp"
#include "support/temp_dir.hpp"

namespace quilmera {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

Service full_service() {
    return Service{"s1", "Site", "web", "https://a.example/", true, "p", "pn", "App", "ic"};
}

TEST(ServiceRecord, ReadsObjectsArraysAndRefusesBadShapes) {
    struct Case {
        const char* text;
        const char* error;  // empty: accepted
    };
    const Case cases[] = {
        {R"({"id":"a","name":"A","kind":"web","url":"u","extra":[1]})", ""},
        {R"(["a","A","web"])", ""},
        {R"(["s1","Site","web","https://a.example/",true,"p","pn","App","ic"])", ""},
        {R"(["a","A","web","u",false,"","","","",""])", "invalid length 10, expected struct Service with 9 elements"},
        {R"({"id":"a","icon":null})", "invalid type: null, expected a string"},
        {R"({"id":"a","browser":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"(["a",1])", "invalid type: integer `1`, expected a string"},
        {R"({"id":"a","name":"A","id":"b"})", "duplicate field `id`"},
        {R"("gmail")", "invalid type: string \"gmail\", expected struct Service"},
        {"null", "invalid type: null, expected struct Service"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto service = read_service(*parse_page_json(c.text));
        if (*c.error) {
            ASSERT_FALSE(service.ok());
            EXPECT_EQ(service.error(), c.error);
        } else {
            ASSERT_TRUE(service.ok()) << service.error();
        }
    }
    auto partial = read_service(*parse_page_json(R"(["a","A","web"])"));
    EXPECT_EQ(*partial, (Service{"a", "A", "web", "", false, "", "", "", ""}));
    EXPECT_EQ(*read_service(service_json(full_service())), full_service());

    auto settings = read_settings(*parse_page_json(R"({"prenom":"Léa","configure":true,"x":1})"));
    EXPECT_EQ(*settings, (Settings{"Léa", "", "", true}));
    EXPECT_EQ(read_settings(json::array({"a", "b", "c", true, 1})).error(),
              "invalid length 5, expected struct Settings with 4 elements");
}

// A kind this version does not know (or none) goes back to the file as it
// came, and is none of the known ones.
TEST(ServiceRecord, UnknownKindsAreKeptAsRead) {
    for (const char* kind : {"tablette", "Web", ""}) {
        SCOPED_TRACE(kind);
        auto service = read_service(json{{"id", "a"}, {"kind", kind}});
        ASSERT_TRUE(service.ok()) << service.error();
        EXPECT_EQ(service->kind.known(), ServiceKind::Unknown);
        EXPECT_EQ(service_json(*service)["kind"], kind);
    }
    EXPECT_EQ(service_json(*read_service(json{{"id", "a"}}))["kind"], "");
    EXPECT_NE(ServiceKind::from_text("tablette"), ServiceKind::from_text("Web"));
}

TEST(ServiceRecord, FilesArePrettyWithFieldOrderAndNoFinalNewline) {
    EXPECT_EQ(services_file_text({}), "[]");
    Service quoted = make_web_service("s2", "Dé \"q\"", "https://b/", "");
    EXPECT_EQ(services_file_text({full_service(), quoted}),
              "[\n"
              "  {\n"
              "    \"id\": \"s1\",\n    \"name\": \"Site\",\n    \"kind\": \"web\",\n"
              "    \"url\": \"https://a.example/\",\n    \"browser\": true,\n    \"profile\": \"p\",\n"
              "    \"profile_name\": \"pn\",\n    \"app\": \"App\",\n    \"icon\": \"ic\"\n"
              "  },\n"
              "  {\n"
              "    \"id\": \"s2\",\n    \"name\": \"Dé \\\"q\\\"\",\n    \"kind\": \"web\",\n"
              "    \"url\": \"https://b/\",\n    \"browser\": false,\n    \"profile\": \"\",\n"
              "    \"profile_name\": \"\",\n    \"app\": \"\",\n    \"icon\": \"\"\n"
              "  }\n"
              "]");
    EXPECT_EQ(settings_file_text({"Léa", "/p", "smb://nas", true}),
              "{\n  \"prenom\": \"Léa\",\n  \"projets\": \"/p\",\n  \"partage\": \"smb://nas\",\n"
              "  \"configure\": true\n}");
    EXPECT_EQ(*parse_settings_text(settings_file_text({"Léa", "/p", "smb://nas", true})),
              (Settings{"Léa", "/p", "smb://nas", true}));
}

class ServicesStartTest : public ::testing::Test {
protected:
    ServicesStartTest() : platform_(dir_.path() / "data"), app_(platform_) { wire_core(app_); }

    fs::path services_path() const { return dir_.path() / "data/services.json"; }
    fs::path settings_path() const { return dir_.path() / "data/settings.json"; }

    std::vector<Service> services() {
        std::lock_guard lock(app_.state().services_mutex);
        return app_.state().services;
    }

    Result<json> call(const std::string& command, json args = json::object(), std::string webview = "shell") {
        return test::answer_now(
            app_, {command, std::move(args), false, {"main", std::move(webview), "quilmera://localhost/index.html"}});
    }

    TempDir dir_;
    HeadlessPlatform platform_;
    App app_;
};

TEST_F(ServicesStartTest, MissingFilesGiveDefaultsAndAnEmptyListFile) {
    ASSERT_TRUE(setup_app(app_).ok());
    EXPECT_TRUE(services().empty());
    EXPECT_EQ(read_file(services_path()), "[]");
    EXPECT_FALSE(fs::exists(settings_path()));
    EXPECT_EQ(call("get_services")->dump(), "[]");
}

TEST_F(ServicesStartTest, ParsedListIsWrittenBackWithAllKeys) {
    write_file(services_path(),
               "\n [ {\"id\":\"s1\",\"name\":\"Un\",\"kind\":\"web\",\"url\":\"https://a/\",\"old\":1},\n"
               "[\"s2\",\"Deux\",\"app\"] ] \n");
    write_file(settings_path(), R"({"prenom":"Léa","projets":"/srv/p","partage":"smb://nas","configure":true})");
    ASSERT_TRUE(setup_app(app_).ok());

    std::vector<Service> expected = {make_web_service("s1", "Un", "https://a/", ""),
                                     Service{"s2", "Deux", "app", "", false, "", "", "", ""}};
    EXPECT_EQ(services(), expected);
    EXPECT_EQ(read_file(services_path()), services_file_text(expected));
    EXPECT_EQ(find_service(app_, "s2")->name, "Deux");
    EXPECT_FALSE(find_service(app_, "S2").has_value());
    EXPECT_EQ(projects_dir(app_), fs::path("/srv/p"));

    auto listed = call("get_services");
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0], json(service_json(expected[0])));

    auto report = call("get_settings");
    ASSERT_TRUE(report.ok());
    EXPECT_EQ((*report)["prenom"], "Léa");
    EXPECT_EQ((*report)["projets"], "/srv/p");
    EXPECT_EQ((*report)["partage"], "smb://nas");
    EXPECT_EQ((*report)["configure"], true);
    EXPECT_EQ(report->size(), 6u);
}

TEST_F(ServicesStartTest, BrokenListFilesStayUntouched) {
    const char* broken[] = {
        R"([{"id":"a","icon":null}])",
        R"([{"id":"a","id":"b"}])",
        R"([{"id":"a"}] x)",
        R"({"id":"a"})",
        "[\"\xff\"]",
        "",
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        write_file(services_path(), text);
        (void)platform_.close_window("main");  // each round is a new start
        ASSERT_TRUE(setup_app(app_).ok());
        EXPECT_TRUE(services().empty());
        EXPECT_EQ(read_file(services_path()), text);
    }
    // A broken settings file gives the defaults.
    write_file(settings_path(), R"({"prenom":"a","prenom":"b"})");
    (void)platform_.close_window("main");
    ASSERT_TRUE(setup_app(app_).ok());
    std::lock_guard lock(app_.state().settings_mutex);
    EXPECT_EQ(app_.state().settings, Settings{});
}

// `add_service`'s argument, for a handler that answers it as decoded.
struct SvcArgs {
    Service svc;
    static constexpr auto keys() { return std::array{arg<&SvcArgs::svc>("svc")}; }
};

TEST_F(ServicesStartTest, ServiceArgumentsUseTheRecordReader) {
    // In place of the wired commands, one that answers what it decoded.
    app_.dispatcher() = Dispatcher();
    app_.dispatcher().add(command<SvcArgs>("add_service", {Capability::ShellPage}, [](const Call&, const SvcArgs& a)
                                               -> Result<json> { return json(service_json(a.svc)); }));
    EXPECT_EQ(call("add_service", {{"svc", json::array({"a", "A", "web"})}})->at("kind"), "web");
    auto refused = call("add_service", *parse_page_json(R"({"svc":{"id":"a","id":"b"}})"));
    EXPECT_EQ(refused.error(), "invalid args `svc` for command `add_service`: duplicate field `id`");
}

TEST_F(ServicesStartTest, SavesInFolderOrderAndSkipsWithoutDataFolder) {
    {
        std::lock_guard lock(app_.state().services_mutex);
        app_.state().services = {full_service(), make_web_service("s9", "N", "https://n/", "")};
    }
    ASSERT_TRUE(save_services(app_));
    EXPECT_EQ(*parse_services_text(read_file(services_path())),
              (std::vector<Service>{full_service(), make_web_service("s9", "N", "https://n/", "")}));

    HeadlessPlatform nowhere(std::nullopt);
    App app(nowhere);
    EXPECT_FALSE(services_file_path(app).has_value());
    EXPECT_TRUE(save_services(app));  // nothing to write to, nothing happens
    ASSERT_TRUE(setup_app(app).ok());
}

TEST(ServicesHost, FilesRoundTripThroughTheApplication) {
    TempDir home;
    fs::path data = test::data_folder(home.path());
    write_file(data / "services.json", R"([{"id":"whatsapp","name":"WhatsApp","kind":"web","url":"https://web.whatsapp.com/","icon":"whatsapp"},
        ["chrome","Chrome","chrome","",false,"Profile 1","Pro"]])");
    write_file(data / "settings.json", R"({"prenom":"Léa","projets":"","partage":"","configure":true})");
    auto run = test::run_host(home.path(), {{{"id", 1}, {"cmd", "get_services"}}, {{"id", 2}, {"cmd", "get_settings"}}});
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;

    std::vector<Service> expected = {make_web_service("whatsapp", "WhatsApp", "https://web.whatsapp.com/", "whatsapp"),
                                     Service{"chrome", "Chrome", "chrome", "", false, "Profile 1", "Pro", "", ""}};
    json listed = json::array();
    for (const auto& service : expected) listed.push_back(json(service_json(service)));
    EXPECT_EQ(run.answer(1)->at("ok"), listed);
    // Pages receive each service with its keys in field order.
    std::string first = dump_json(service_json(expected[0]));
    EXPECT_TRUE(std::any_of(run.raw_lines.begin(), run.raw_lines.end(), [&](const std::string& raw) {
        return raw.starts_with(R"({"id":1,"ok":[)" + first + ",");
    }));
    auto report = run.answer(2)->at("ok");
    EXPECT_EQ(report["prenom"], "Léa");
    EXPECT_EQ(report["projets"], home.path().string());
    EXPECT_EQ(report["configure"], true);
    EXPECT_EQ(read_file(data / "services.json"), services_file_text(expected));
}

TEST(SettingsReport, ProjectsFolderAndClaudeFollowHome) {
    TempDir home;
    HeadlessPlatform platform(std::nullopt);
    App app(platform);
    wire_core(app);
    auto report = [&] {
        PageCall pc;
        pc.command = "get_settings";
        json out;
        app.handle_page_call(pc, [&](Result<json> r) { out = r.value(); });
        return out;
    };
    {
        test::ScopedEnv no_home("HOME", nullptr);
        EXPECT_EQ(projects_dir(app), fs::path());
        EXPECT_EQ(report()["projets"], "");
    }
    test::ScopedEnv env("HOME", home.path().c_str());
    EXPECT_EQ(report()["projets"], home.path().string());
    bool system_claude = fs::exists("/usr/local/bin/claude") || fs::exists("/opt/homebrew/bin/claude");
    if (!system_claude) {
        EXPECT_EQ(report()["claude"], false);
    }
    write_file(home.path() / ".claude/local/claude", "");
    EXPECT_EQ(report()["claude"], true);
}

TEST(SettingsReport, TranscriptionNeedsModelAndBothToolsByPath) {
    TempDir home;
    test::ScopedEnv env("HOME", home.path().c_str());
    const std::vector<fs::path> folders = {home.path() / "bin1", home.path() / "bin2"};
    write_file(folders[0] / "whisper-cli", "");
    write_file(folders[1] / "ffmpeg", "");

    EXPECT_FALSE(find_whisper_model().has_value());
    EXPECT_FALSE(transcription_available(folders));

    write_file(home.path() / ".cache/whisper-cpp/ggml-small.bin", "");
    EXPECT_EQ(find_whisper_model(), home.path() / ".cache/whisper-cpp/ggml-small.bin");
    EXPECT_TRUE(transcription_available(folders));
    EXPECT_EQ(find_tool_in("ffmpeg", folders), (folders[1] / "ffmpeg").string());

    // ffmpeg only by its bare name: not usable.
    fs::remove(folders[1] / "ffmpeg");
    EXPECT_EQ(find_tool_in("ffmpeg", folders), "ffmpeg");
    EXPECT_FALSE(transcription_available(folders));

    // The first candidate wins over the later ones.
    write_file(home.path() / ".cache/whisper/ggml-large-v3-turbo-q5_0.bin", "");
    EXPECT_EQ(find_whisper_model(), home.path() / ".cache/whisper/ggml-large-v3-turbo-q5_0.bin");
}

}  // namespace
}  // namespace quilmera
