// The bridge: a page's call arrives as a script message with a reply; the
// token is checked, the command goes through admission and the dispatcher
// (or, for the open panel, the platform itself), and the reply is sent on
// the main thread whenever the answer comes, from whatever thread.

#include <atomic>

#include <fmt/format.h>

#include "platform/gtk/gtk_impl.hpp"

namespace quilmera {

namespace {

// A page's pending reply. It is answered once; the WebKit objects it holds
// are only touched, and released, on the main thread.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(GObjectPtr<JSCContext>::ref(context)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    ~PendingReply() {
        // A responder dropped unanswered still settles the page's promise.
        bool unanswered = !answered_.exchange(true);
        MainThread::post([reply = reply_, context = context_.release(), unanswered] {
            if (unanswered) send(reply, context, bridge_reply(Err{"aucune réponse du cœur"}));
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    static void answer(const std::shared_ptr<PendingReply>& self, const MainThread& main, Result<Answer> result) {
        if (self->answered_.exchange(true)) return;
        std::string text = bridge_reply(result);
        if (main.is_current()) send(self->reply_, self->context_.get(), text);
        else MainThread::post([self, text = std::move(text)] { send(self->reply_, self->context_.get(), text); });
    }

private:
    static void send(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
        auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context, text.c_str()));
        webkit_script_message_reply_return_value(reply, value.get());
    }

    WebKitScriptMessageReply* reply_;
    GObjectPtr<JSCContext> context_;
    std::atomic<bool> answered_ = false;
};

}  // namespace

void GtkPlatform::Impl::on_script_message(WebViewEntry& entry, JSCValue* value, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    Responder respond = [pending, main = &main](Result<Answer> result) {
        PendingReply::answer(pending, *main, std::move(result));
    };
    if (!jsc_value_is_string(value)) {
        respond(Err{"message refusé : jeton absent ou invalide"});
        return;
    }
    GCharPtr text(jsc_value_to_string(value));
    auto request = parse_bridge_message(text.get(), entry.tokens);
    if (!request) {
        respond(Err{request.error()});
        return;
    }

    PageCall call;
    call.command = std::move(request->command);
    call.payload = std::move(request->args);
    const char* page = webkit_web_view_get_uri(entry.view.get());
    call.caller = Caller{entry.window, entry.label, page ? page : "", request->local};

    if (call.command == kDialogOpenCommand) {
        if (hooks.admission) {
            if (auto refusal = hooks.admission(call)) {
                respond(Err{*refusal});
                return;
            }
        }
        auto* window = find_window(entry.window);
        show_open_dialog(window ? GTK_WINDOW(window->window.get()) : active_window(), call.payload, respond);
        return;
    }
    if (!hooks.page_call) {
        respond(Err{fmt::format("Command {} not allowed by ACL", call.command)});
        return;
    }
    hooks.page_call(call, respond);
}

void GtkPlatform::Impl::serve_app_request(WebKitURISchemeRequest* request) {
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    AssetResponse answer = hooks.app_protocol ? hooks.app_protocol(uri)
                                              : AssetResponse{500, "text/plain", "asset not found: " + uri};
    GBytesPtr bytes(g_bytes_new(answer.body.data(), answer.body.size()));
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace quilmera
