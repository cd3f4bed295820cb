#include "support/hostile_messages.hpp"

#include "common/json.hpp"

namespace quilmera::test {

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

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
    auto app = [](std::string name, std::string command, std::string args, std::string refusal) {
        return HostileMessage{std::move(name), Sender::AppPage, "shell", kAppPageUrl,
                              std::move(command), std::move(args), std::move(refusal)};
    };
    auto whatsapp = [](std::string name, std::string command, std::string args, std::string refusal) {
        return HostileMessage{std::move(name), Sender::RemotePage, "whatsapp", kRemotePageUrl,
                              std::move(command), std::move(args), std::move(refusal)};
    };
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
                 "texte JSON trop long : "),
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
    };
    return table;
}

std::string bridge_text(const HostileMessage& message, const std::string& token) {
    std::string head = message.sender == Sender::NoToken ? "{" : R"({"token":")" + token + "\",";
    return head + R"("cmd":")" + message.command + R"(","args":)" + message.args + "}";
}

std::string host_line(const HostileMessage& message, int id) {
    return R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + message.command + R"(","args":)" + message.args +
           R"(,"window":"main","webview":")" + message.webview + R"(","url":")" + message.url + "\"}\n";
}

}  // namespace quilmera::test
