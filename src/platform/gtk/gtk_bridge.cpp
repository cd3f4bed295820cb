// The bridge: a page's call arrives as a script message with a reply, from
// the relay that alone reaches the handler (page_api/relay.js); the token at
// its start and its size are checked before it is read, the command goes
// through admission and the dispatcher (or, for the open panel, the
// platform itself), and the reply is sent on the main thread whenever the
// answer comes, from whatever thread.

#include <atomic>

#include <fmt/format.h>

#include "context/page_message_limits.hpp"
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

std::optional<MessageHead> read_message_head(JSCValue* value) {
    if (!jsc_value_is_string(value)) return std::nullopt;
    JSCContext* context = jsc_value_get_context(value);
    // Through the engine itself: jsc_value_to_string would copy the whole
    // text, and convert it twice, before a character of it is read.
    auto reader = GObjectPtr<JSCValue>::adopt(
        jsc_context_evaluate(context, "(function (text, n) { return [text.length, text.slice(0, n)]; })", -1));
    auto read = GObjectPtr<JSCValue>::adopt(jsc_value_function_call(
        reader.get(), JSC_TYPE_VALUE, value, G_TYPE_UINT, static_cast<guint>(kMessageHeadLength), G_TYPE_NONE));
    if (!read || !jsc_value_is_array(read.get())) {
        jsc_context_clear_exception(context);
        return std::nullopt;
    }
    auto length = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(read.get(), 0));
    auto head = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(read.get(), 1));
    GCharPtr text(jsc_value_to_string(head.get()));
    return MessageHead{static_cast<std::size_t>(jsc_value_to_double(length.get())), text ? text.get() : ""};
}

void GtkPlatform::Impl::on_script_message(WebViewEntry& entry, JSCValue* value, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    Responder respond = [pending, main = &main](Result<Answer> result) {
        PendingReply::answer(pending, *main, std::move(result));
    };
    // Refused before the text is read: a message of no document of ours (a
    // frame, a page script), and one larger than this page may send.
    auto head = read_message_head(value);
    SenderKind sender = head ? sender_of(head->text, entry.tokens) : SenderKind::Unknown;
    if (sender == SenderKind::Unknown) {
        respond(Err{std::string(kNoTokenText)});
        return;
    }
    std::size_t limit = page_message_limit(entry.label, sender == SenderKind::HttpsPage);
    // Each UTF-16 unit of the text is at least one byte of its UTF-8.
    if (head->length > limit) {
        respond(Err{message_too_large_text(limit)});
        return;
    }
    GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    if (size > limit) {
        respond(Err{message_too_large_text(limit)});
        return;
    }
    auto request = read_bridge_message(std::string_view(data ? data : "", size), sender);
    if (!request) {
        respond(Err{request.error()});
        return;
    }

    PageCall call;
    call.command = std::move(request->command);
    call.payload = std::move(request->args);
    call.caller = Caller{entry.window, entry.label, sender_address(sender, entry.committed_url),
                         sender == SenderKind::AppPage};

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
