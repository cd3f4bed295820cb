// Which page may call which command: the access table against the grants
// written out below, for every command and every kind of caller, both
// directly and through the headless host as pages call.

#include <gtest/gtest.h>

#include "context/access_table.hpp"
#include "context/app_url.hpp"
#include "support/commands.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

namespace quilmera {
namespace {

using test::command_table;
using test::find_command_spec;

// S: the shell page, R: the summary window, M: any page of window "main"
// (local, or remote over https).
struct Grant {
    const char* command;
    const char* who;
};

// One entry per command. The size check below ties this list to the command table, so a new
// command that is not listed here fails the test. The letters in who name the kinds of caller the
// grant admits.
const Grant kGrants[] = {
    {"add_service", "S"},     {"browser_nav", "S"},    {"get_services", "S"},      {"get_settings", "S"},
    {"js_log", "S"},          {"list_chrome_profiles", "S"}, {"list_folders", "S"}, {"mount_nas", "S"},
    {"pty_kill", "S"},        {"pty_resize", "S"},     {"pty_spawn", "S"},         {"pty_write", "S"},
    {"save_setup", "S"},      {"service_menu", "S"},   {"show_service", "S"},      {"wa_analyze", "S"},
    {"wa_ask", "S"},          {"wa_ask_reset", "S"},   {"wa_audio", "M"},          {"wa_audio_failed", "M"},
    {"wa_audio_needed", "M"}, {"wa_dashboard", "SR"},  {"wa_draft", "S"},          {"wa_full_done", "M"},
    {"wa_ingest", "M"},       {"wa_item_done", "SR"},  {"wa_item_due", "S"},       {"wa_last_ts", "M"},
    {"wa_open_chat", "SR"},   {"wa_open_texts", "S"},  {"wa_popup_ok", "R"},       {"wa_progress", "M"},
    {"wa_resume_open", "SR"}, {"wa_send", "S"},        {"wa_send_result", "M"},    {"wa_sync_plan", "M"},
    {"wa_synced", "M"},       {"web_debug", "M"},      {"web_notify", "M"},
};

struct CallerCase {
    const char* name;
    Caller caller;
    const char* admitted_by;  // grants that let this caller in
};

// A function-local static, so the addresses of its elements stay valid. The host test stores those
// pointers and reads them back after the run. The fourth field of each Caller is compared with
// is_app_url in that test.
const std::vector<CallerCase>& callers() {
    static const std::vector<CallerCase> cases = {
        {"shell page", {"main", "shell", app_page_url("index.html"), true}, "SM"},
        {"summary window", {"resume", "resume", app_page_url("/resume.html?mode=soir&day=&key="), true}, "R"},
        {"https service page", {"main", "s17", "https://intranet.example:8443/a?b#c"}, "M"},
        {"whatsapp", {"main", "whatsapp", "https://web.whatsapp.com/"}, "M"},
        {"http service page", {"main", "s18", "http://intranet.example/"}, ""},
        {"other window", {"other", "other", app_page_url("index.html"), true}, ""},
        {"shell label in other case", {"autre", "Shell", app_page_url("index.html"), true}, ""},
        {"shell label with more", {"autre", "shell2", app_page_url("index.html"), true}, ""},
        {"shell web view showing a remote page", {"autre", "shell", "https://evil.example/"}, ""},
        // A remote document's message handled once the view shows an app
        // page again: the document was remote, so nothing local is granted.
        {"remote document, shell view back on its page", {"main", "shell", app_page_url("index.html"), false}, ""},
    };
    return cases;
}

// A grant admits a caller when any letter of who appears in admitted_by. For example, wa_dashboard
// "SR" against the shell page "SM" shares S and is admitted, but against an https service page "M"
// it is refused. An empty admitted_by never matches, so those callers are refused everything.
bool expected_admitted(const Grant& grant, const CallerCase& caller) {
    return std::string_view(grant.who).find_first_of(caller.admitted_by) != std::string_view::npos;
}

// The exact text that both the table and the host give for a refused call; the tests compare
// against it character for character.
std::string refusal(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

TEST(AccessTable, GrantsEveryCommandExactlyAsListed) {
    // Each command in the table must appear exactly once here; a missing or renamed one fails at
    // the find_command_spec check below.
    ASSERT_EQ(std::size(kGrants), command_table().size());
    int shell = 0, resume = 0, main_window = 0;
    for (const auto& grant : kGrants) {
        ASSERT_NE(find_command_spec(grant.command), nullptr) << grant.command;
        std::string who = grant.who;
        shell += who.find('S') != std::string::npos;
        resume += who.find('R') != std::string::npos;
        main_window += who.find('M') != std::string::npos;
    }
    // 22 commands for the shell page alone plus the 4 "SR" ones give 26. With the 1 "R" only and
    // 12 "M" ones, that is 39 grants in all.
    EXPECT_EQ(shell, 22 + 4);
    EXPECT_EQ(resume, 5);
    EXPECT_EQ(main_window, 12);

    auto table = AccessTable::resolve(test::command_grants());
    // The 39 listed commands plus kDialogOpenCommand, which has no entry in kGrants and is checked
    // in the next test.
    EXPECT_EQ(table.commands().size(), 40u);  // the 39 and the file dialog
    for (const auto& grant : kGrants) {
        for (const auto& c : callers()) {
            SCOPED_TRACE(std::string(grant.command) + " from " + c.name);
            // check returns nullopt to admit. Otherwise it returns the refusal text, which is
            // checked in full rather than just for presence.
            auto answer = table.check(grant.command, c.caller);
            if (expected_admitted(grant, c)) EXPECT_EQ(answer, std::nullopt);
            else EXPECT_EQ(answer, refusal(grant.command));
        }
    }
    // Two entries for the pages of window "main": local and https.
    auto entries = table.entries("web_notify");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].local);
    EXPECT_EQ(entries[1].remote_pattern, "https://*");
}

// Only the shell page may open the file dialog. Command names match exactly: no other case, no
// unknown name and no empty name is admitted.
TEST(AccessTable, DialogIsTheShellPagesAndUnknownNamesAreRefused) {
    auto table = AccessTable::resolve(test::command_grants());
    for (const auto& c : callers()) {
        SCOPED_TRACE(c.name);
        bool shell = std::string_view(c.name) == "shell page";
        EXPECT_EQ(table.check(kDialogOpenCommand, c.caller).has_value(), !shell);
        EXPECT_EQ(table.check("no_such_command", c.caller), refusal("no_such_command"));
        EXPECT_EQ(table.check("GET_SERVICES", c.caller), refusal("GET_SERVICES"));
        EXPECT_EQ(table.check("", c.caller), refusal(""));
    }
    Caller https_upper{"main", "s1", "HTTPS://x.example/"};
    EXPECT_TRUE(table.check("web_notify", https_upper).has_value());
    Caller file_page{"main", "s1", "file:///etc/passwd"};
    EXPECT_TRUE(table.check("web_notify", file_page).has_value());
}

TEST(AccessTable, HostChecksEveryCallBeforeTheDispatcher) {
    test::TempDir home;
    std::vector<json> input;
    struct Sent {
        const Grant* grant;
        const CallerCase* caller;
    };
    std::vector<Sent> sent;
    for (const auto& grant : kGrants) {
        for (const auto& c : callers()) {
            // The host's "url" is the calling document's: it has no case of
            // a document other than the one the view shows.
            if (c.caller.local != is_app_url(c.caller.url)) continue;
            // The id is the index into sent, so answer(i) leads back to the grant and caller that
            // produced request i.
            input.push_back({{"id", sent.size()},
                             {"cmd", grant.command},
                             {"args", json::object()},
                             {"window", c.caller.window},
                             {"webview", c.caller.webview},
                             {"url", c.caller.url}});
            sent.push_back({&grant, &c});
        }
    }
    // One more request, for a name that is in no table and has no window fields; it must still
    // come back as a refusal.
    input.push_back({{"id", sent.size()}, {"cmd", "wa_nope"}});
    auto run = test::run_host(home.path(), input);
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(std::string(sent[i].grant->command) + " from " + sent[i].caller->name);
        auto answer = run.answer(static_cast<int>(i));
        ASSERT_TRUE(answer.has_value());
        // Only the exact refusal text counts as refused. Any other outcome, including an error
        // raised later by the command itself with its empty args, means the access check let the
        // call through.
        bool refused = answer->contains("err") && answer->at("err") == refusal(sent[i].grant->command);
        EXPECT_EQ(refused, !expected_admitted(*sent[i].grant, *sent[i].caller)) << answer->dump();
    }
    EXPECT_EQ(run.answer(static_cast<int>(sent.size()))->at("err"), refusal("wa_nope"));
}

}  // namespace
}  // namespace quilmera
