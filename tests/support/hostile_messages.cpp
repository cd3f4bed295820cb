/*
 * Builds the table of hostile page messages that the bridge tests and the host tests share, and
 * renders one message in either of the two wire forms. Each row pairs a sender, web view, address,
 * command and args text with the refusal it should get. The rows lean on the limits from
 * page_message_limits: kMaxPageJsonDepth sets the depth cases, kPageMessageLimit and
 * kMaxPageJsonBytes the size cases, and page_message_size sizes a log line to the byte.
 * bridge_text and host_line splice args in as raw text, so a malformed or oversized args value
 * reaches the reader as written.
 */
#include "support/hostile_messages.hpp"

#include "common/json.hpp"
#include "context/page_message_limits.hpp"

namespace quilmera::test {

// nested_arrays(3) gives "[[[]]]", which is 2 * depth characters and depth levels.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// channel_flood_args(2) gives {"msg":"canaux","c0":"__CHANNEL__:1","c1":"__CHANNEL__:2"}: key
// suffixes start at 0 and channel numbers start at 1.
std::string channel_flood_args(int count) {
    std::string args = R"({"msg":"canaux")";
    for (int i = 0; i < count; ++i)
        args += ",\"c" + std::to_string(i) + "\":\"__CHANNEL__:" + std::to_string(i + 1) + "\"";
    return args + "}";
}

std::vector<HostileMessage> hostile_messages() {
    // The message object is one level and its "args" another, so the
    // arguments' own nesting may go 62 deep.
    const std::size_t deepest = kMaxPageJsonDepth - 2;
    // 16 MiB of audio in Base64 (22,369,624 characters), the largest voice
    // note a page sends.
    const std::string voice_note = std::string((16u << 20) / 3 * 4 + 2, 'A') + "==";
    const std::string deep_refusal = "texte JSON trop imbriqué : plus de 64 niveaux";
    // Each builder fixes the sender, web view and address for one kind of page, so a row gives
    // only its name, command, args and refusal; an empty refusal means the message is admitted.
    auto app = [](std::string name, std::string command, std::string args, std::string refusal) {
        return HostileMessage{std::move(name), Sender::AppPage, "shell", kAppPageUrl,
                              std::move(command), std::move(args), std::move(refusal)};
    };
    auto whatsapp = [](std::string name, std::string command, std::string args, std::string refusal) {
        return HostileMessage{std::move(name), Sender::RemotePage, "whatsapp", kRemotePageUrl,
                              std::move(command), std::move(args), std::move(refusal)};
    };
    auto site = [](std::string name, std::string command, std::string args, std::string refusal) {
        return HostileMessage{std::move(name), Sender::RemotePage, "site", "https://site.example/",
                              std::move(command), std::move(args), std::move(refusal)};
    };
    // A log line that makes the whole message exactly `size` bytes long.
    auto line_of_size = [](std::size_t size) {
        // The bytes that a web_debug message with an empty msg takes; the x's fill the rest, so
        // size must not be below this.
        std::size_t around = page_message_size("web_debug", json{{"msg", ""}});
        return R"({"msg":")" + std::string(size - around, 'x') + "\"}";
    };
    // The refusal text shared by the rows that go over the per-page limit.
    const std::string too_large = "trop volumineux (au plus 1 Mo)";
    // Rows at a limit come in pairs, one admitted at the bound and one refused just past it (62
    // and 63 levels deep, kPageMessageLimit and one byte more). A seventh field, when given, is
    // the address the view has committed by the time the message is handled.
    std::vector<HostileMessage> table = {
        whatsapp("a batch whose body and quote end inside an emoji", "wa_ingest",
                 R"({"msgs":[{"id":"s1","chat_id":"c","ts":1700000000,"from_me":false,"body":"fin \ud83d"},)"
                 R"({"id":"s2","chat_id":"c","ts":1700000001,"from_me":false,"body":"ok","quoted":"\ude00 cit\u00e9"}]})",
                 ""),
        app("arguments 62 levels deep", "js_log", R"({"msg":"profond","deep":)" + nested_arrays(deepest) + "}", ""),
        app("arguments 63 levels deep", "js_log", R"({"msg":"profond","deep":)" + nested_arrays(deepest + 1) + "}",
            deep_refusal),
        whatsapp("arguments 100,000 levels deep (about 200 KB)", "web_debug",
                 R"({"msg":"x","deep":)" + nested_arrays(100000) + "}", deep_refusal),
        whatsapp("the largest voice note", "wa_audio", R"({"id":"v1","b64":")" + voice_note + R"(","mime":"audio/ogg"})",
                 ""),
        whatsapp("a text longer than any call", "web_debug", R"({"msg":")" + std::string(kMaxPageJsonBytes, 'x') + "\"}",
                 "trop volumineux (au plus 24 Mo)"),
        site("a service page's call as large as any of those pages may send", "web_debug",
             line_of_size(kPageMessageLimit), ""),
        site("one byte more", "web_debug", line_of_size(kPageMessageLimit + 1), too_large),
        site("a batch of 2 MiB from a service page that is not WhatsApp", "wa_ingest",
             R"({"msgs":[{"id":"x","chat_id":"c","ts":1,"from_me":false,"body":")" + std::string(2u << 20, 'x') +
                 "\"}]}",
             too_large),
        // A WhatsApp text is at most 65,536 characters; in the follow-up
        // view's composer they may all take three bytes.
        app("the longest text the user may type, from the shell page", "js_log",
            R"({"msg":")" + [] {
                std::string text;
                // Each U+20AC sign takes three bytes in UTF-8, so the text is 65,536 × 3 = 196,608
                // bytes.
                for (int i = 0; i < 65536; ++i) text += "\u20ac";
                return text;
            }() + "\"}",
            ""),
        app("a shell page's call over its limit", "js_log", R"({"msg":")" + std::string(kPageMessageLimit, 'x') + "\"}",
            too_large),
        whatsapp("channel tokens in every argument of a command that takes none", "web_debug",
                 channel_flood_args(1000), ""),
        {"no token", Sender::NoToken, "shell", kAppPageUrl, "js_log", R"({"msg":"x"})", "jeton absent ou invalide"},
        {"a token of no web view", Sender::OtherToken, "shell", kAppPageUrl, "js_log", R"({"msg":"x"})",
         "jeton absent ou invalide"},
        {"a remote document in the shell view asks for a terminal", Sender::RemotePage, "shell",
         "https://evil.example/", "pty_spawn", R"({"id":1,"cwd":"/","cols":80,"rows":24,"onData":"__CHANNEL__:1"})",
         "Command pty_spawn not allowed by ACL"},
        {"the same message handled once the view is back on its own page", Sender::RemotePage, "shell",
         "https://evil.example/", "pty_spawn", R"({"id":1,"cwd":"/","cols":80,"rows":24,"onData":"__CHANNEL__:1"})",
         "Command pty_spawn not allowed by ACL", kAppPageUrl},
        {"an http page", Sender::HttpPage, "site", "http://site.example/", "web_debug", R"({"msg":"x"})",
         "Command web_debug not allowed by ACL"},
        {"an http page's late call, once its view has committed an https page", Sender::HttpPage, "site",
         "http://site.example/", "web_debug", R"({"msg":"x"})", "Command web_debug not allowed by ACL",
         "https://site.example/"},
        {"an http page's voice note in the WhatsApp view: only the WhatsApp page may send them", Sender::HttpPage,
         "whatsapp", "http://evil.example/", "wa_audio",
         R"({"id":"v1","b64":")" + std::string(2u << 20, 'A') + R"(","mime":"audio/ogg"})", too_large},
        {"an http page's forged batch in the WhatsApp view", Sender::HttpPage, "whatsapp", "http://evil.example/",
         "wa_ingest", R"({"msgs":[{"id":"forgé","chat_id":"c","ts":1700000000,"from_me":false,"body":"faux"}]})",
         "Command wa_ingest not allowed by ACL", kRemotePageUrl},
    };
    return table;
}

std::string bridge_text(const HostileMessage& message, const std::string& token) {
    // NoToken leaves out the token field entirely rather than sending an empty one; every other
    // sender carries whatever token the caller passes, so the caller picks the token that matches
    // the sender.
    std::string head = message.sender == Sender::NoToken ? "{" : R"({"token":")" + token + "\",";
    // For an AppPage row with token t, command js_log and args {"msg":"x"}, this gives
    // {"token":"t","cmd":"js_log","args":{"msg":"x"}}.
    return head + R"("cmd":")" + message.command + R"(","args":)" + message.args + "}";
}

std::string host_line(const HostileMessage& message, int id) {
    return R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + message.command + R"(","args":)" + message.args +
           R"(,"window":"main","webview":")" + message.webview + R"(","url":")" + message.url + "\"}\n";
}

}  // namespace quilmera::test
