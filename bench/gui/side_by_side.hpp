#pragma once
// What the GUI benchmarks that measure this build beside another share:
// the shell page's calls they time, an answer they cannot go on without,
// the web log's size, medians and worsts of their rounds, the machine's
// load, and a table row with both builds' medians and every round's value.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace quilmera::bench {

// The body of an async function for the shell page: calls of get_services,
// one after the other, for at least `ms` milliseconds; its value is each
// round trip in ms.
inline std::string shell_calls_script(int ms) {
    std::string body = R"(
    const times = [], end = performance.now() + MS;
    while (performance.now() < end) {
      const start = performance.now();
      await __QUILMERA__.core.invoke('get_services');
      times.push(performance.now() - start);
    }
    return times;)";
    body.replace(body.find("MS"), 2, std::to_string(ms));
    return body;
}

// The value of a call's answer; without one, says why and ends the run.
inline json value_or_exit(const json& answer, const char* what) {
    if (!answer.contains("ok")) {
        std::fprintf(stderr, "%s: %s\n", what, answer.dump().c_str());
        std::exit(1);
    }
    return answer["ok"];
}

// The size of the app's web log under `home` (0 before it exists).
inline std::uintmax_t web_log_size(const std::filesystem::path& home) {
    std::error_code ignored;
    auto size = std::filesystem::file_size(home / "Library/Logs/Quilmera/web.log", ignored);
    return ignored ? 0 : size;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? NAN : values[values.size() / 2];
}

inline double worst(const std::vector<double>& values) {
    return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
}

// The machine's load average over the last minute.
inline double load_average() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

// "name  median(ours)  median(base)   ( ours… | base… )": "—" for no round,
// "none" for a median that is no number; the base columns only with a base.
inline void print_row(int name_width, const char* name, const std::vector<double>& ours,
                      const std::vector<double>& base, bool have_base) {
    auto cell = [](const std::vector<double>& values) {
        if (values.empty()) return std::string("—");
        double m = median(values);
        if (std::isnan(m)) return std::string("none");
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", m);
        return std::string(text);
    };
    auto values = [](const std::vector<double>& round) {
        for (double v : round) std::printf(" %.1f", v);
    };
    std::printf("%-*s %10s", name_width, name, cell(ours).c_str());
    if (have_base) std::printf(" %10s", cell(base).c_str());
    std::printf("   (");
    values(ours);
    if (have_base) {
        std::printf(" |");
        values(base);
    }
    std::printf(" )\n");
}

}  // namespace quilmera::bench
