// A page floods channel tokens: 200 calls, each with 1,000 arguments that all
// look like channel tokens (distinct numbers), from the WhatsApp page. Main-
// thread CPU of the whole flood, side by side in one run:
//   before: each call's text parsed, then every channel token among its
//           arguments bound, whatever the command, by a scan over every
//           binding made so far (what the bridge used to do, kept here as
//           the baseline);
//   after:  each call's text parsed, admitted and dispatched as the app does
//           now (channels bound only where a command takes one).
//
//   build/bench_channel_flood [--calls N]   (default 200; the baseline grows
//                                            with the square of N)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/json.hpp"
#include "main/app.hpp"
#include "platform/channel_token.hpp"
#include "platform/headless/headless_platform.hpp"
#include "startup/startup.hpp"

#include "bench_support.hpp"

namespace quilmera {
namespace {

using bench::Stopwatch;
using bench::Timing;

constexpr int kTokensPerCall = 1000;

std::vector<std::string> flood(int calls) {
    std::vector<std::string> texts;
    for (int call = 0; call < calls; ++call) {
        std::string args = R"({"msg":"canaux")";
        for (int i = 0; i < kTokensPerCall; ++i)
            args += fmt::format(R"(,"c{}":"__CHANNEL__:{}")", i, call * kTokensPerCall + i + 1);
        texts.push_back(args + "}");
    }
    return texts;
}

// The baseline: every top-level channel token bound, each looked up by a
// scan over all bindings.
class ScanningChannels {
public:
    void bind_tokens(json& args, const std::string& webview) {
        for (auto it = args.begin(); it != args.end(); ++it) {
            json& value = *it;
            if (!value.is_string()) continue;
            auto page_channel = parse_channel_token(value.get_ref<const std::string&>());
            if (!page_channel) continue;
            std::uint64_t id = 0;
            for (const auto& [existing, binding] : bindings_)
                if (binding.first == webview && binding.second == *page_channel) id = existing;
            if (id == 0) {
                id = next_++;
                bindings_[id] = {webview, *page_channel};
            }
            value = channel_token(id);
        }
    }
    std::size_t size() const { return bindings_.size(); }

private:
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, std::pair<std::string, std::uint64_t>> bindings_;
};

Timing before(const std::vector<std::string>& texts) {
    ScanningChannels channels;
    Stopwatch watch;
    for (const auto& text : texts) {
        json args = parse_page_json(text).value();
        channels.bind_tokens(args, "whatsapp");
    }
    auto time = watch.elapsed();
    if (channels.size() != texts.size() * kTokensPerCall) throw std::runtime_error("baseline bound too few");
    return time;
}

Timing after(const std::vector<std::string>& texts, const std::filesystem::path& folder) {
    HeadlessPlatform platform(folder);
    App app(platform);
    (void)wire_app(app);
    int answered = 0;
    Stopwatch watch;
    for (const auto& text : texts) {
        PageCall call;
        call.command = "web_debug";
        call.payload = parse_page_json(text).value();
        call.caller = {"main", "whatsapp", "https://web.whatsapp.com/"};
        app.handle_page_call(call, [&](Result<Answer> r) {
            if (!r) throw std::runtime_error(r.error());
            ++answered;
        });
    }
    auto time = watch.elapsed();
    if (answered != static_cast<int>(texts.size())) throw std::runtime_error("calls left unanswered");
    return time;
}

}  // namespace
}  // namespace quilmera

int main(int argc, char** argv) {
    using namespace quilmera;
    int calls = 200;
    if (argc == 3 && std::string(argv[1]) == "--calls") calls = std::max(1, std::atoi(argv[2]));

    auto folder = bench::fresh_folder();
    ::setenv("HOME", folder.c_str(), 1);  // the web log of the calls goes there
    auto texts = flood(calls);
    auto now = after(texts, folder);
    auto was = before(texts);
    std::filesystem::remove_all(folder);

    std::printf("%d calls x %d channel tokens from the WhatsApp page\n", calls, kTokensPerCall);
    std::printf("%-36s %10s %10s\n", "", "wall s", "CPU s");
    std::printf("%-36s %10.3f %10.3f\n", "before: bound on every call (scan)", was.wall, was.cpu);
    std::printf("%-36s %10.3f %10.3f\n", "after: parsed, admitted, dispatched", now.wall, now.cpu);
    std::printf("%-36s %10.0f %10.0f\n", "before / after", was.wall / now.wall, was.cpu / now.cpu);
    return 0;
}
