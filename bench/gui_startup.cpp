// Start-up time and memory of the application, median of 5 runs each, on a
// virtual display of its own and one session bus (as on a desktop, where the
// bus and its services already run), with one HOME kept across runs (as a
// user's second start finds its caches):
//   - time from process start to the shell page's load finished;
//   - proportional set size (PSS) of the UI process and of every web and
//     network process, with no service and with three web services (three
//     website data stores) on local https pages.
// Targets: shell page within 1.5 s; UI process under 100 MB PSS.
//
// QUILMERA_BASELINE_APP=PATH (another build of quilmera-test-app, such as
// one with an earlier page) measures that build too, its runs interleaved
// with this build's, so that both see the same machine.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "support/display.hpp"
#include "support/gui_app.hpp"
#include "support/temp_dir.hpp"
#include "support/web_server.hpp"

namespace fs = std::filesystem;
using namespace quilmera;
using namespace quilmera::test;

namespace {

constexpr int kRuns = 5;

struct Sample {
    double start_ms = 0;
    std::map<std::string, std::vector<double>> pss_mb;  // process kind -> one entry per process
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string comm_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

pid_t parent_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

double pss_mb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Pss:", 0) == 0) return std::stod(line.substr(4)) / 1024.0;
    return 0;
}

// The process and all its descendants.
std::vector<pid_t> family(pid_t root) {
    std::vector<pid_t> all{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
            if (pid <= 0 || std::find(all.begin(), all.end(), pid) != all.end()) continue;
            if (std::find(all.begin(), all.end(), parent_of(pid)) != all.end()) {
                all.push_back(pid);
                grew = true;
            }
        }
    }
    return all;
}

class SessionBus {
public:
    SessionBus() {
        GError* error = nullptr;
        process_ = GObjectPtr<GSubprocess>::adopt(g_subprocess_new(
            static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error,
            "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr));
        if (!process_) throw std::runtime_error(gerror_text(error));
        auto in = GObjectPtr<GDataInputStream>::adopt(g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_.get())));
        GCharPtr line(g_data_input_stream_read_line(in.get(), nullptr, nullptr, nullptr));
        address_ = line ? line.get() : "";
    }
    ~SessionBus() {
        g_subprocess_send_signal(process_.get(), SIGTERM);
        g_subprocess_wait(process_.get(), nullptr, nullptr);
    }
    const std::string& address() const { return address_; }

private:
    GObjectPtr<GSubprocess> process_;
    std::string address_;
};

Sample run_once(const VirtualDisplay& display, const SessionBus& bus, const fs::path& program, const fs::path& home,
                const std::map<std::string, std::string>& env, const std::vector<std::string>& services) {
    Sample sample;
    auto start = std::chrono::steady_clock::now();
    GuiAppOptions options{home, env};
    options.bus_address = bus.address();
    options.program = program;
    GuiApp app(display, options);
    if (!app.wait_loaded("shell", std::chrono::seconds(60))) throw std::runtime_error("shell page never loaded");
    sample.start_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (const auto& service : services)
        if (!app.wait_loaded(service, std::chrono::seconds(60))) throw std::runtime_error(service + " never loaded");
    std::this_thread::sleep_for(std::chrono::seconds(2));  // let the pages settle
    for (pid_t pid : family(app.pid())) {
        std::string kind = pid == app.pid() ? "UI process" : comm_of(pid);
        sample.pss_mb[kind].push_back(pss_mb(pid));
    }
    return sample;
}

void report(const char* title, const std::vector<Sample>& samples) {
    std::vector<double> starts;
    std::map<std::string, std::vector<std::vector<double>>> by_kind;
    for (const auto& s : samples) {
        starts.push_back(s.start_ms);
        for (const auto& [kind, values] : s.pss_mb) by_kind[kind].push_back(values);
    }
    std::printf("\n%s\n", title);
    std::printf("  start to shell page loaded: median %.0f ms (runs:", median(starts));
    for (double ms : starts) std::printf(" %.0f", ms);
    std::printf(")\n");
    for (auto [kind, runs] : by_kind) {
        // The run with the median total, and each of its processes.
        auto total = [](const std::vector<double>& values) {
            double sum = 0;
            for (double v : values) sum += v;
            return sum;
        };
        std::sort(runs.begin(), runs.end(), [&](const auto& a, const auto& b) { return total(a) < total(b); });
        const auto& middle = runs[runs.size() / 2];
        std::printf("  PSS %-16s median total %6.1f MB, each:", kind.c_str(), total(middle));
        for (double v : middle) std::printf(" %.1f", v);
        std::printf("\n");
    }
}

struct Build {
    std::string name;
    fs::path program;  // empty: this build's test app
};

// Every build started once (first start: caches and the database are made),
// then kRuns times each, interleaved.
void measure(const char* title, const std::vector<Build>& builds, const VirtualDisplay& display, const SessionBus& bus,
             const fs::path& home, const std::map<std::string, std::string>& env,
             const std::vector<std::string>& services) {
    std::vector<std::vector<Sample>> samples(builds.size());
    for (const auto& build : builds) run_once(display, bus, build.program, home, env, services);
    for (int i = 0; i < kRuns; ++i)
        for (std::size_t b = 0; b < builds.size(); ++b)
            samples[b].push_back(run_once(display, bus, builds[b].program, home, env, services));
    for (std::size_t b = 0; b < builds.size(); ++b)
        report((std::string(title) + ", " + builds[b].name).c_str(), samples[b]);
}

}  // namespace

int main() {
    TempDir certs;
    TestCertificate certificate(certs.path());
    WebServer server({{"/page.html", {"text/html", "<!doctype html><title>Service</title><p>service</p>"}}},
                     &certificate);
    VirtualDisplay display;
    SessionBus bus;
    std::map<std::string, std::string> env{{"QUILMERA_TEST_TLS_CERT", certificate.cert.string()}};
    std::vector<Build> builds{{"this build", {}}};
    if (const char* baseline = std::getenv("QUILMERA_BASELINE_APP"); baseline && *baseline)
        builds.push_back({std::string("baseline ") + baseline, baseline});

    TempDir empty_home;
    measure("No service", builds, display, bus, empty_home.path(), env, {});

    TempDir home;
    std::vector<std::string> ids{"gmail", "whatsapp", "site"};
    json services = json::array();
    for (const auto& id : ids)
        services.push_back({{"id", id}, {"name", id}, {"kind", "web"}, {"url", server.url("/page.html")}});
    write_services(home.path(), services);
    measure("Three web services (three data stores)", builds, display, bus, home.path(), env, ids);
    return 0;
}
