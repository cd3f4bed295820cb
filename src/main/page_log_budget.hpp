#pragma once
// The web log's share of each web view: at most kPageLogLinesPerSecond lines
// a second from its `js_log` and `web_debug` calls together, counted by the
// log's own seconds. Lines past it are counted instead of written; once a
// whole second has gone by without one, a single line says how many:
// "… {n} ligne(s) ignorée(s)". A line within the limit is always written.
// Thread-safe: pages log on the main thread, a watcher writes the count.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace quilmera {

inline constexpr int kPageLogLinesPerSecond = 50;

// Milliseconds since 1970: the clock of the log's own seconds.
std::int64_t wall_clock_ms();

class PageLogBudget {
public:
    using Writer = std::function<void(std::string_view tag, std::string_view message)>;
    using Clock = std::function<std::int64_t()>;  // milliseconds since 1970
    // The line that tells how many lines a flood left out.
    using CountLine = std::function<std::string(std::int64_t ignored)>;

    // `lines_per_second` 0: every line is counted, none written, and the
    // count line alone tells a flood.
    PageLogBudget(Writer write, Clock now_ms, int lines_per_second = kPageLogLinesPerSecond,
                  CountLine count_line = ignored_lines);

    // "… {n} ligne(s) ignorée(s)"
    static std::string ignored_lines(std::int64_t ignored);

    enum class Outcome {
        Written,
        Ignored,
        // Ignored, the first of a flood: someone must now call `settle`
        // until the flood is over, so that its count is written.
        FloodBegins,
    };
    // The page's line, written under the web view's label unless it is past
    // the limit. A count that is due goes first.
    Outcome log(std::string_view webview, std::string_view message);

    // Writes the web view's count once a whole second has gone by without an
    // ignored line, and answers 0; until then, answers the milliseconds to
    // wait before asking again.
    std::int64_t settle(std::string_view webview);
    // Writes the count now, whatever the time (the application stops).
    void flush(std::string_view webview);

private:
    struct Flow {
        std::int64_t second = -1;  // of the lines counted in `written`
        int written = 0;
        std::int64_t ignored = 0;  // since the flood began, not yet told
        std::int64_t last_ignored_second = 0;
        bool watched = false;  // someone calls `settle`
    };
    void write_count(std::string_view webview, Flow& flow);

    Writer write_;
    Clock now_ms_;
    int lines_per_second_;
    CountLine count_line_;
    std::mutex mutex_;  // held while a line is written, so that lines keep their order
    std::map<std::string, Flow, std::less<>> flows_;
};

}  // namespace quilmera
