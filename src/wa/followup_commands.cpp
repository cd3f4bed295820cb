/*
 * Defines the follow-up commands the pages call. Each decodes its arguments through the struct's
 * keys() and, except wa_resume_open, reaches the store through require_store. The item commands
 * write first and then rerun the due reminders with the current time, so the notifications and the
 * "suivi" badge follow the change at once. A refused write answers the store_error_for_user text
 * and skips the reminders. followup_commands pairs each handler with the page capabilities allowed
 * to call it.
 */
#include "wa/followup_commands.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "common/web_log.hpp"
#include "main/app.hpp"
#include "wa/clock.hpp"
#include "wa/dashboard.hpp"
#include "wa/day_arg.hpp"
#include "wa/due_items.hpp"
#include "wa/items.hpp"
#include "wa/resume_window.hpp"
#include "wa/store_access.hpp"
#include "wa/store_error_text.hpp"
#include "wa/store_log.hpp"
#include "wa/wa.hpp"

namespace quilmera {

namespace {

// The day a page asks for; none is today.
struct DayArgs {
    std::optional<std::string> day;
    static constexpr auto keys() { return std::array{arg<&DayArgs::day>("day")}; }
};

struct ItemDoneArgs {
    std::int64_t id = 0;
    bool done = false;
    static constexpr auto keys() {
        return std::array{arg<&ItemDoneArgs::id>("id"), arg<&ItemDoneArgs::done>("done")};
    }
};

struct ItemDueArgs {
    std::int64_t id = 0;
    // Raw text from the page; set_item_due trims it and checks its format.
    std::string echeance;
    static constexpr auto keys() {
        return std::array{arg<&ItemDueArgs::id>("id"), arg<&ItemDueArgs::echeance>("echeance")};
    }
};

struct PopupOkArgs {
    std::string mode;
    std::string key;
    static constexpr auto keys() { return std::array{arg<&PopupOkArgs::mode>("mode"), arg<&PopupOkArgs::key>("key")}; }
};

Result<json> wa_dashboard(const Call& call, const DayArgs& args) {
    auto wa = TRY(require_store(call.app));
    // build_dashboard receives the optional day as it came and the current time, which stands for
    // today when no day is given.
    return build_dashboard(*wa, args.day, now_unix());
}

Result<json> wa_item_done(const Call& call, const ItemDoneArgs& args) {
    auto wa = TRY(require_store(call.app));
    // The view shows the cause to the user: a full disk in French.
    if (auto done = set_item_done(*wa, args.id, args.done, now_unix()); !done)
        return Err{store_error_for_user(done.error())};
    // The reminders run only after the write succeeded: closing or reopening an item changes what
    // is due and the badge count.
    notify_due_items_at(call.app, wa, now_unix());
    return json(nullptr);
}

Result<json> wa_item_due(const Call& call, const ItemDueArgs& args) {
    auto wa = TRY(require_store(call.app));
    // A refused date and a store failure both reach the page through store_error_for_user.
    if (auto due = set_item_due(*wa, args.id, args.echeance); !due) return Err{store_error_for_user(due.error())};
    notify_due_items_at(call.app, wa, now_unix());
    return json(nullptr);
}

Result<json> wa_open_texts(const Call& call) {
    auto wa = TRY(require_store(call.app));
    // The Markdown texts live in the "texte" folder under the store's directory.
    std::string folder = (wa->dir / "texte").string();
    App& app = call.app;
    // The tool blocks until it ends; the page is answered at once.
    app.spawn([&app, folder](std::stop_token) { (void)app.platform().system_tool({"open", folder}); });
    return json(nullptr);
}

Result<json> wa_resume_open(const Call& call, const DayArgs& args) {
    // One reading of the clock serves both the requested day and today, so the two cannot straddle
    // midnight.
    auto now = now_unix();
    request_resume_window(call.app, "libre", day_or_today(args.day, now), day_of_ts(now));
    return json(nullptr);
}

Result<json> wa_popup_ok(const Call& call, const PopupOkArgs& args) {
    auto wa = TRY(require_store(call.app));
    const auto& mode = args.mode;
    // Only the "matin" and "soir" modes record an acknowledgement, under key "popup_" plus the
    // mode; any other mode just closes the window.
    if (mode == "matin" || mode == "soir") {
        // Refused by the store, the acknowledgement waits in memory: the
        // pop-up does not come back while the application runs.
        if (auto written = meta_write_or_hold(*wa, "popup_" + mode, args.key); !written)
            web_log(kStoreLogTag, fmt::format("résumé validé, pas encore enregistré : {} ; nouvel essai automatique",
                                              store_error_for_user(written.error())));
    }
    // The window closes even when the acknowledgement is still waiting for the store.
    close_resume_window(call.app);
    return json(nullptr);
}

}  // namespace

std::vector<Command> followup_commands() {
    using enum Capability;
    // wa_item_due and wa_open_texts accept only the shell page, and wa_popup_ok only the summary
    // window.
    return {
        command<DayArgs>("wa_dashboard", {ShellPage, ResumeWindow}, wa_dashboard),
        command<ItemDoneArgs>("wa_item_done", {ShellPage, ResumeWindow}, wa_item_done),
        command<ItemDueArgs>("wa_item_due", {ShellPage}, wa_item_due),
        command<NoArgs>("wa_open_texts", {ShellPage}, wa_open_texts),
        command<DayArgs>("wa_resume_open", {ShellPage, ResumeWindow}, wa_resume_open),
        command<PopupOkArgs>("wa_popup_ok", {ResumeWindow}, wa_popup_ok),
    };
}

}  // namespace quilmera
