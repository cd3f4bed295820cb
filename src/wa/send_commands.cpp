#include "wa/send_commands.hpp"

#include <fmt/format.h>

#include "common/blanks.hpp"
#include "common/web_log.hpp"
#include "main/activation.hpp"
#include "main/app.hpp"
#include "main/events.hpp"
#include "wa/caller_check.hpp"
#include "wa/sqlite.hpp"
#include "wa/store_log.hpp"
#include "wa/wa.hpp"

namespace quilmera {

namespace {

const std::string kWhatsApp(kWhatsAppWebView);

// Evaluated in the WhatsApp page: the capture script's send hook, or, while
// the page has not installed it yet, a failed result reported at once. The
// arguments travel as JSON literals, so no text can change the script.
std::string send_script(const std::string& req, const std::string& chat_id, const std::string& text) {
    return "(window.__zemSend ? window.__zemSend.apply(null, " + dump_json(json::array({req, chat_id, text})) +
           ") : window.__quilmeraInvoke('wa_send_result', { req: " + dump_json(json(req)) +
           ", ok: false, error: 'WhatsApp n’est pas encore prêt' }))";
}

Result<json> wa_send(const Call& call) {
    const auto& chat_id = call.args.text("chatId");
    const auto& text = call.args.text("text");
    if (trim_blanks(text).empty()) return Err{"Message vide."};
    Platform& platform = call.app.platform();
    if (!platform.webview_exists(kWhatsApp)) return Err{"L’onglet WhatsApp n’est pas ouvert."};
    TRY_VOID(platform.eval_script(kWhatsApp, send_script(call.args.text("req"), chat_id, text)));
    web_log(kStoreLogTag, fmt::format("envoi demandé vers {}", chat_id));
    return json(nullptr);
}

Result<json> wa_send_result(const Call& call) {
    TRY_VOID(require_whatsapp_caller(call));
    bool ok = call.args.boolean("ok");
    const auto& error = call.args.text("error");
    if (!ok) web_log(kStoreLogTag, fmt::format("envoi échoué : {}", error));
    (void)emit_json_to_shell(call.app, "wa-sent", json{{"req", call.args.text("req")}, {"ok", ok}, {"error", error}});
    return json(nullptr);
}

// The chat of a stored message; "" when there is none.
Result<std::string> chat_of_message(App& app, const std::string& msg_id) {
    auto wa = TRY(require_store(app));
    auto db = wa->db.lock();
    auto rows = sql::read_text_column(*db, "SELECT chat_id FROM messages WHERE id=?1", msg_id);
    return rows.empty() ? std::string() : rows.front();
}

Result<json> wa_open_chat(const Call& call) {
    std::string chat = call.args.text("chatId");
    const auto& msg_id = call.args.opt_text("msgId");
    if (chat.empty() && msg_id) chat = TRY(chat_of_message(call.app, *msg_id));
    if (chat.empty()) return json(nullptr);
    activate_view(call.app, kWhatsApp);
    Platform& platform = call.app.platform();
    if (!platform.webview_exists(kWhatsApp)) return json(nullptr);
    json args = json::array({chat, msg_id.value_or("")});
    (void)platform.eval_script(kWhatsApp, "window.__zemOpen && window.__zemOpen.apply(null, " + dump_json(args) + ")");
    return json(nullptr);
}

}  // namespace

void register_send_commands(App& app) {
    auto& dispatcher = app.dispatcher();
    dispatcher.register_handler("wa_send", wa_send);
    dispatcher.register_handler("wa_send_result", wa_send_result);
    dispatcher.register_handler("wa_open_chat", wa_open_chat);
}

}  // namespace quilmera
