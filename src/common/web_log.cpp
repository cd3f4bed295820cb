/*
 * Appends one line per entry to web.log under the home folder's Library/Logs/Quilmera, creating
 * that folder when needed. No home, or a log file that cannot be opened, drops the entry without a
 * word to the caller.
 */
#include "common/web_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "common/home.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"

namespace quilmera {

std::string web_log_line(long long seconds, std::string_view tag, std::string_view message) {
    // Only the message is cut, to its first kWebLogMaxChars characters and never inside one; the
    // tag goes in whole.
    return fmt::format("{} [{}] {}\n", seconds, tag, utf8_prefix(message, kWebLogMaxChars));
}

void web_log(std::string_view tag, std::string_view message) {
    auto home = home_env();
    if (!home) return;
    std::filesystem::path folder = *home / "Library/Logs/Quilmera";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a failure shows at open
    UniqueFd fd(::open((folder / "web.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) return;
    auto now = std::chrono::system_clock::now().time_since_epoch();
    // Clamped so a clock set before the epoch writes 0 rather than a negative count.
    long long seconds = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count());
    // One write per line: O_APPEND keeps lines from several threads whole.
    std::string line = web_log_line(seconds, tag, message);
    // A failed or short write is neither retried nor reported.
    [[maybe_unused]] auto written = ::write(fd.get(), line.data(), line.size());
}

}  // namespace quilmera
