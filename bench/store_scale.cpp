// The store's costs that grow with a long history, on a store of 1,000,000
// messages over two years and 2,000 chats, one of them of 150,000 messages:
// - the first tick after a start (its Markdown copies): copies written,
//   processor and wall seconds; at the very first start (no copy on disk
//   yet) and at the starts after it (targets: no copy, < 1 s);
// - the peak memory of the copy of the 150,000-message chat, above the
//   process's memory just before it, in a process of its own that has just
//   opened the store (target < 10 MiB).
//
//   build/bench_store_scale [--template DIR] [--messages N] [--restarts N]
//
// --template keeps the generated store in DIR and reuses it on later runs
// (each run works on a copy of it), so that two builds can be measured one
// after the other on the same store.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "main/app.hpp"
#include "platform/headless/headless_platform.hpp"
#include "startup/startup.hpp"
#include "wa/markdown_export.hpp"
#include "wa/store_start.hpp"
#include "wa/tick.hpp"

#include "bench_support.hpp"
#include "large_store.hpp"

namespace fs = std::filesystem;
using namespace quilmera;

namespace {

constexpr int kBigChatMessages = 150'000;

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A line of /proc/self/status, in MiB.
double status_mib(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return 0;
}

// Each copy's file and its inode: a copy written is a new file.
std::map<std::string, ino_t> copies(const fs::path& folder) {
    std::map<std::string, ino_t> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::stat(it->path().c_str(), &st) == 0) found[it->path().filename().string()] = st.st_ino;
    }
    return found;
}

struct TickFigures {
    int written = 0;
    double cpu = 0;
    double wall = 0;
};

// A start of the store as the application makes it, then its first tick.
TickFigures start_and_tick(App& app, const fs::path& texte) {
    app.set_wa(nullptr);
    auto store = start_store(app);
    if (!store) throw std::runtime_error("store did not start");
    auto before = copies(texte);
    bench::Stopwatch watch;
    double cpu = process_cpu_seconds();
    wa_tick(app);
    TickFigures figures;
    figures.wall = watch.elapsed().wall;
    figures.cpu = process_cpu_seconds() - cpu;
    for (const auto& [name, inode] : copies(texte)) {
        auto it = before.find(name);
        if (it == before.end() || it->second != inode) ++figures.written;
    }
    return figures;
}

// The child process: opens the store and copies the long chat once.
int export_memory(const fs::path& data) {
    HeadlessPlatform platform(data);
    App app(platform);
    wire_core(app);
    auto store = start_store(app);
    if (!store) throw std::runtime_error("store did not start");
    double base = status_mib("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    bench::Stopwatch watch;
    export_chat(*store->wa, bench::kBigChat);
    double seconds = watch.elapsed().wall;
    std::printf("%.1f %.1f %.2f\n", base, status_mib("VmHWM") - base, seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::StoreShape shape;
    shape.big_chat_messages = kBigChatMessages;
    fs::path template_dir;
    int restarts = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--export-memory") return export_memory(argv[i + 1]);
        if (option == "--template") template_dir = argv[i + 1];
        else if (option == "--messages") shape.messages = std::max(kBigChatMessages * 2, std::atoi(argv[i + 1]));
        else if (option == "--restarts") restarts = std::max(1, std::atoi(argv[i + 1]));
    }

    auto now = now_unix();
    bool keep_template = !template_dir.empty();
    if (!keep_template) template_dir = bench::fresh_folder();
    if (!fs::exists(template_dir / "suivi.db")) {
        double seconds = bench::make_large_store(template_dir, shape, now);
        std::printf("store made in %.0f s\n", seconds);
    }
    auto folder = bench::fresh_folder();
    ::setenv("HOME", folder.c_str(), 1);
    auto data = folder / "data";
    auto store_folder = store_dir(data);
    fs::create_directories(store_folder);
    fs::copy_file(template_dir / "suivi.db", store_folder / "suivi.db");
    std::optional<std::int64_t> messages;
    {
        auto counting = sql::Db::open(store_folder / "suivi.db").value();
        messages = sql::query_int(counting, "SELECT count(*) FROM messages");
    }
    std::printf("store: %lld messages, %d chats, the longest of %d; suivi.db %.0f MiB\n",
                static_cast<long long>(messages.value_or(0)), shape.chats, kBigChatMessages,
                static_cast<double>(fs::file_size(store_folder / "suivi.db")) / (1 << 20));

    {
        HeadlessPlatform platform(data);
        App app(platform);
        wire_core(app);
        auto texte = store_folder / "texte";
        auto first = start_and_tick(app, texte);
        std::printf("first start, no copy yet:  first tick wrote %4d copies, %6.2f s CPU, %6.2f s wall\n",
                    first.written, first.cpu, first.wall);
        for (int i = 0; i < restarts; ++i) {
            auto again = start_and_tick(app, texte);
            std::printf("start %d on the same store: first tick wrote %4d copies, %6.2f s CPU, %6.2f s wall"
                        "   (targets 0 and < 1 s)\n",
                        i + 2, again.written, again.cpu, again.wall);
        }
        app.set_wa(nullptr);
    }

    std::string command = fmt::format("'{}' --export-memory '{}'", fs::read_symlink("/proc/self/exe").string(),
                                      data.string());
    for (int i = 0; i < 3; ++i) {
        FILE* child = ::popen(command.c_str(), "r");
        double base = 0, peak = 0, seconds = 0;
        if (!child || std::fscanf(child, "%lf %lf %lf", &base, &peak, &seconds) != 3)
            throw std::runtime_error("export memory child failed");
        ::pclose(child);
        std::printf("copy of the %d-message chat: peak %.1f MiB above the process's %.1f MiB, %.1f s"
                    "   (target < 10 MiB)\n",
                    kBigChatMessages, peak, base, seconds);
    }

    fs::remove_all(folder);
    if (!keep_template) fs::remove_all(template_dir);
    return 0;
}
