#pragma once
// What the store's benchmarks share: wall and CPU time of a stretch of code,
// a scratch folder, and the words of the generated messages.

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace quilmera::bench {

// Wall time and this thread's CPU time, in seconds: other processes on the
// machine slow the first down, not the second.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

inline double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

class Stopwatch {
public:
    Stopwatch() : wall_(Clock::now()), cpu_(thread_cpu_seconds()) {}
    Timing elapsed() const {
        return {std::chrono::duration<double>(Clock::now() - wall_).count(), thread_cpu_seconds() - cpu_};
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point wall_;
    double cpu_;
};

// Wall times of single steps (one batch each), in milliseconds: the worst
// of them is what a caller on the main thread waits at most.
class StepTimes {
public:
    void add(double ms) { ms_.push_back(ms); }
    void print(const char* label) const {
        if (ms_.empty()) return;
        auto sorted = ms_;
        std::sort(sorted.begin(), sorted.end());
        auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * sorted.size()))]; };
        std::printf("%-22s median %5.1f  p90 %5.1f  p99 %5.1f  max %6.1f ms per batch\n", label, at(0.5), at(0.9),
                    at(0.99), sorted.back());
    }

private:
    std::vector<double> ms_;
};

// The middle value (the mean of the two middle ones for an even count); 0
// for none.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// A new empty folder under the system's temporary folder; the caller removes it.
inline std::filesystem::path fresh_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quilmera-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Message texts are drawn from these, accents and apostrophes included.
inline constexpr const char* kWords[] = {"bonjour", "demain", "atelier", "devis", "livraison", "merci", "rendez-vous",
                                         "facture", "réunion", "chantier", "photo", "vendredi", "d'accord", "prix",
                                         "commande", "à", "le", "la", "pour", "nous", "été", "très", "bien", "?"};

}  // namespace quilmera::bench
