/*
 * Registers three commands that reach the WhatsApp web view through hooks its page script
 * installs. wa_send and wa_open_chat evaluate a script in that view. wa_send_result is the page's
 * answer to a send, checked against the WhatsApp caller and forwarded to the shell as a "wa-sent"
 * event. The shell's "req" value goes into the send script and comes back unchanged in that
 * answer, so the shell can match each outcome to its request.
 */
#include "wa/send_commands.hpp"

#include <array>
#include <optional>
#include <string>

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
    // When the hook is missing, the page itself calls wa_send_result with ok false and the same
    // req. The shell then gets a "wa-sent" failure just as for a real send.
    return "(window.__zemSend ? window.__zemSend.apply(null, " + dump_json(json::array({req, chat_id, text})) +
           ") : window.__quilmeraInvoke('wa_send_result', { req: " + dump_json(json(req)) +
           ", ok: false, error: 'WhatsApp n’est pas encore prêt' }))";
}

// Each argument is read from its JSON key: chatId, text and req.
struct SendArgs {
    std::string chat_id;
    std::string text;
    std::string req;
    static constexpr auto keys() {
        return std::array{arg<&SendArgs::chat_id>("chatId"), arg<&SendArgs::text>("text"), arg<&SendArgs::req>("req")};
    }
};

// What the WhatsApp page reports of a send.
struct SendResultArgs {
    std::string req;
    bool ok = false;
    std::string error;
    static constexpr auto keys() {
        using A = SendResultArgs;
        return std::array{arg<&A::req>("req"), arg<&A::ok>("ok"), arg<&A::error>("error")};
    }
};

struct OpenChatArgs {
    std::string chat_id;
    std::optional<std::string> msg_id;
    static constexpr auto keys() {
        return std::array{arg<&OpenChatArgs::chat_id>("chatId"), arg<&OpenChatArgs::msg_id>("msgId")};
    }
};

Result<json> wa_send(const Call& call, const SendArgs& args) {
    const auto& chat_id = args.chat_id;
    const auto& text = args.text;
    // A text of blanks only is refused before the page is touched.
    if (trim_blanks(text).empty()) return Err{"Message vide."};
    Platform& platform = call.app.platform();
    if (!platform.webview_exists(kWhatsApp)) return Err{"L’onglet WhatsApp n’est pas ouvert."};
    // A script that fails to evaluate is returned as the error. A null answer only means the send
    // was asked for; its outcome arrives later through wa_send_result.
    TRY_VOID(platform.eval_script(kWhatsApp, send_script(args.req, chat_id, text)));
    web_log(kStoreLogTag, fmt::format("envoi demandé vers {}", chat_id));
    return json(nullptr);
}

// Only failures are logged, but every outcome is forwarded, and a failed emit still answers null.
Result<json> wa_send_result(const Call& call, const SendResultArgs& args) {
    if (!args.ok) web_log(kStoreLogTag, fmt::format("envoi échoué : {}", args.error));
    (void)emit_json_to_shell(call.app, "wa-sent", json{{"req", args.req}, {"ok", args.ok}, {"error", args.error}});
    return json(nullptr);
}

// The chat of a stored message; "" when there is none.
Result<std::string> chat_of_message(App& app, const std::string& msg_id) {
    auto wa = TRY(require_store(app));
    // The store's connection is used only while its mutex is held.
    auto db = wa->db.lock();
    auto rows = sql::read_text_column(*db, "SELECT chat_id FROM messages WHERE id=?1", msg_id);
    // A query that cannot run also gives "", the same as an unknown message.
    return rows.empty() ? std::string() : rows.front();
}

Result<json> wa_open_chat(const Call& call, const OpenChatArgs& args) {
    std::string chat = args.chat_id;
    const auto& msg_id = args.msg_id;
    // A given chat id takes priority; the message id is used to find the chat only when the chat
    // id is empty.
    if (chat.empty() && msg_id) chat = TRY(chat_of_message(call.app, *msg_id));
    // Neither a chat nor a known message: the command succeeds and does nothing.
    if (chat.empty()) return json(nullptr);
    // The WhatsApp view is brought to the front before its web view's existence is checked.
    activate_view(call.app, kWhatsApp);
    Platform& platform = call.app.platform();
    if (!platform.webview_exists(kWhatsApp)) return json(nullptr);
    // The hook always receives two arguments; without a message id the second is "".
    json hook_args = json::array({chat, msg_id.value_or("")});
    (void)platform.eval_script(kWhatsApp,
                               "window.__zemOpen && window.__zemOpen.apply(null, " + dump_json(hook_args) + ")");
    return json(nullptr);
}

}  // namespace

// Each command lists the pages allowed to call it. wa_send_result also runs
// require_whatsapp_caller as an extra check.
std::vector<Command> send_commands() {
    using enum Capability;
    return {
        command<SendArgs>("wa_send", {ShellPage}, wa_send),
        command<SendResultArgs>("wa_send_result", {ServicePages}, wa_send_result, require_whatsapp_caller),
        command<OpenChatArgs>("wa_open_chat", {ShellPage, ResumeWindow}, wa_open_chat),
    };
}

}  // namespace quilmera
