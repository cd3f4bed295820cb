/*
 * Limits log lines per web view by wall-clock second and reports how many it dropped. Each view's
 * Flow counts the lines written in the current second and the lines ignored since a flood began.
 * Only log, settle and flush write the count, so whoever gets FloodBegins must keep calling
 * settle. Every call holds one mutex, including while it writes.
 */
#include "main/page_log_budget.hpp"

#include <chrono>

#include <fmt/format.h>

namespace quilmera {

namespace {

// The flood is over once the second after its last ignored line has ended.
constexpr std::int64_t kQuietSeconds = 2;

// Times before 1970 map to second 0, so the second used is never negative.
std::int64_t second_of(std::int64_t ms) { return ms < 0 ? 0 : ms / 1000; }

}  // namespace

std::int64_t wall_clock_ms() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

PageLogBudget::PageLogBudget(Writer write, Clock now_ms, int lines_per_second, CountLine count_line)
    : write_(std::move(write)),
      now_ms_(std::move(now_ms)),
      lines_per_second_(lines_per_second),
      count_line_(std::move(count_line)) {}

std::string PageLogBudget::ignored_lines(std::int64_t ignored) { return fmt::format("… {} ligne(s) ignorée(s)", ignored); }

void PageLogBudget::write_count(std::string_view webview, Flow& flow) {
    write_(webview, count_line_(flow.ignored));
    flow.ignored = 0;
}

PageLogBudget::Outcome PageLogBudget::log(std::string_view webview, std::string_view message) {
    std::lock_guard lock(mutex_);
    auto it = flows_.find(webview);
    if (it == flows_.end()) it = flows_.emplace(std::string(webview), Flow{}).first;
    Flow& flow = it->second;
    std::int64_t second = second_of(now_ms_());
    // A count still due from an earlier flood goes before this line: with the last ignored line at
    // second 10, a line at second 12 first writes the count.
    if (flow.ignored > 0 && second >= flow.last_ignored_second + kQuietSeconds) write_count(webview, flow);
    // The budget resets when the second changes, not over a sliding window, so 50 lines at 0.999 s
    // and 50 more at 1.000 s are all written.
    if (second != flow.second) {
        flow.second = second;
        flow.written = 0;
    }
    if (flow.written < lines_per_second_) {
        ++flow.written;
        write_(webview, message);
        return Outcome::Written;
    }
    ++flow.ignored;
    flow.last_ignored_second = second;
    // Only the first ignored line of an unwatched flow reports FloodBegins; watched stays set
    // until settle or flush clears it.
    if (flow.watched) return Outcome::Ignored;
    flow.watched = true;
    return Outcome::FloodBegins;
}

std::int64_t PageLogBudget::settle(std::string_view webview) {
    std::lock_guard lock(mutex_);
    auto it = flows_.find(webview);
    if (it == flows_.end()) return 0;
    Flow& flow = it->second;
    std::int64_t now = now_ms_();
    // A clock set back must not hold the count for as long.
    flow.last_ignored_second = std::min(flow.last_ignored_second, second_of(now));
    std::int64_t over = (flow.last_ignored_second + kQuietSeconds) * 1000;
    // With the last ignored line at second 10 and now at 11 500 ms, over is 12 000, so settle
    // answers 500.
    if (flow.ignored > 0 && now < over) return over - now;
    if (flow.ignored > 0) write_count(webview, flow);
    flow.watched = false;
    return 0;
}

void PageLogBudget::flush(std::string_view webview) {
    std::lock_guard lock(mutex_);
    auto it = flows_.find(webview);
    if (it == flows_.end()) return;
    // Clearing watched lets the next flood report FloodBegins and start a new watcher.
    if (it->second.ignored > 0) write_count(webview, it->second);
    it->second.watched = false;
}

}  // namespace quilmera
