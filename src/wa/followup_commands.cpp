#include "wa/followup_commands.hpp"

#include <string>

#include "main/app.hpp"
#include "wa/clock.hpp"
#include "wa/dashboard.hpp"
#include "wa/day_arg.hpp"
#include "wa/due_items.hpp"
#include "wa/items.hpp"
#include "wa/resume_window.hpp"
#include "wa/store_access.hpp"
#include "wa/wa.hpp"

namespace quilmera {

namespace {

Result<json> wa_dashboard(const Call& call) {
    auto wa = TRY(require_store(call.app));
    return build_dashboard(*wa, call.args.opt_text("day"), now_unix());
}

Result<json> wa_item_done(const Call& call) {
    auto wa = TRY(require_store(call.app));
    TRY_VOID(set_item_done(*wa, call.args.i64("id"), call.args.boolean("done"), now_unix()));
    notify_due_items_at(call.app, *wa, now_unix());
    return json(nullptr);
}

Result<json> wa_item_due(const Call& call) {
    auto wa = TRY(require_store(call.app));
    TRY_VOID(set_item_due(*wa, call.args.i64("id"), call.args.text("echeance")));
    notify_due_items_at(call.app, *wa, now_unix());
    return json(nullptr);
}

Result<json> wa_open_texts(const Call& call) {
    auto wa = TRY(require_store(call.app));
    std::string folder = (wa->dir / "texte").string();
    App& app = call.app;
    // The tool blocks until it ends; the page is answered at once.
    app.spawn([&app, folder](std::stop_token) { (void)app.platform().system_tool({"open", folder}); });
    return json(nullptr);
}

Result<json> wa_resume_open(const Call& call) {
    auto now = now_unix();
    request_resume_window(call.app, "libre", day_or_today(call.args.opt_text("day"), now), day_of_ts(now));
    return json(nullptr);
}

Result<json> wa_popup_ok(const Call& call) {
    auto wa = TRY(require_store(call.app));
    const auto& mode = call.args.text("mode");
    if (mode == "matin" || mode == "soir") meta_set(*wa, "popup_" + mode, call.args.text("key"));
    close_resume_window(call.app);
    return json(nullptr);
}

}  // namespace

void register_followup_commands(App& app) {
    auto& dispatcher = app.dispatcher();
    dispatcher.register_handler("wa_dashboard", wa_dashboard);
    dispatcher.register_handler("wa_item_done", wa_item_done);
    dispatcher.register_handler("wa_item_due", wa_item_due);
    dispatcher.register_handler("wa_open_texts", wa_open_texts);
    dispatcher.register_handler("wa_resume_open", wa_resume_open);
    dispatcher.register_handler("wa_popup_ok", wa_popup_ok);
}

}  // namespace quilmera
