/*
 * Launches the host binary as a child process with a chosen HOME and PATH, writes the whole input
 * to its stdin at once, and collects stdout as parsed JSON lines plus stderr into a HostRun. The
 * HostRun lookups then search those parsed lines. run_host turns JSON objects into newline-ended
 * text and passes it to run_host_text. The call helpers build the objects it sends.
 */
#include "support/host_process.hpp"

#include <gio/gio.h>

#include <sstream>
#include <stdexcept>

#include "common/glib_ptr.hpp"

namespace quilmera::test {

std::optional<json> HostRun::answer(const json& id) const {
    // Lines that are not objects, including lines that failed to parse, are skipped, so a
    // malformed line never matches; when several lines share an id, the first one wins.
    for (const auto& line : lines)
        if (line.is_object() && line.contains("id") && line["id"] == id) return line;
    return std::nullopt;
}

std::vector<json> HostRun::of_kind(const std::string& kind, const std::string& name) const {
    std::vector<json> out;
    for (const auto& line : lines) {
        if (!line.is_object() || !line.contains(kind)) continue;
        // An empty name keeps every line that has the key, whatever type its value has; a
        // non-empty name needs a string value equal to it.
        if (name.empty() || (line[kind].is_string() && line[kind] == name)) out.push_back(line);
    }
    return out;
}

int HostRun::index_of(const json& wanted) const {
    // Compares parsed values, not printed text, and returns the first match.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == wanted) return static_cast<int>(i);
    return -1;
}

HostRun run_host_text(const std::filesystem::path& home, const std::string& input,
                      const std::map<std::string, std::string>& env) {
    GObjectPtr<GSubprocessLauncher> launcher = GObjectPtr<GSubprocessLauncher>::adopt(
        g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
            G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
    g_subprocess_launcher_setenv(launcher.get(), "HOME", home.c_str(), TRUE);
    // What the application finds by its bare name comes from the system's
    // own folders, never from /usr/local/bin, unless the test says otherwise.
    g_subprocess_launcher_setenv(launcher.get(), "PATH", kTestPath, TRUE);
    // These are set after HOME and PATH, with overwrite on, so an env entry named HOME or PATH
    // replaces them.
    for (const auto& [name, value] : env) g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value.c_str(), TRUE);

    GError* error = nullptr;
    GObjectPtr<GSubprocess> process = GObjectPtr<GSubprocess>::adopt(
        g_subprocess_launcher_spawn(launcher.get(), &error, QUILMERA_HOST_BIN, nullptr));
    if (!process) throw std::runtime_error(gerror_text(error));

    GBytesPtr in(g_bytes_new(input.data(), input.size()));
    GBytes* out_raw = nullptr;
    GBytes* err_raw = nullptr;
    // Writes all of the input, closes stdin, and reads stdout and stderr to the end together, then
    // waits for the exit; reading both pipes at once keeps a child that fills one pipe from
    // blocking.
    if (!g_subprocess_communicate(process.get(), in.get(), nullptr, &out_raw, &err_raw, &error))
        throw std::runtime_error(gerror_text(error));
    GBytesPtr out(out_raw), err(err_raw);

    HostRun run;
    // A process ended by a signal has no exit status, so exit_code stays -1.
    run.exit_code = g_subprocess_get_if_exited(process.get()) ? g_subprocess_get_exit_status(process.get()) : -1;
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(out.get(), &size));
    // Empty output may give null data with size 0, hence the empty-string fallback.
    std::istringstream lines(std::string(data ? data : "", size));
    for (std::string line; std::getline(lines, line);) {
        // Blank lines are left out of both lists, so lines and raw_lines stay index-aligned.
        if (line.empty()) continue;
        // Parsing is done without exceptions: a line that is not JSON is kept as a discarded value
        // rather than ending the run.
        run.lines.push_back(json::parse(line, nullptr, false));
        run.raw_lines.push_back(line);
    }
    data = static_cast<const char*>(g_bytes_get_data(err.get(), &size));
    run.stderr_text.assign(data ? data : "", size);
    return run;
}

HostRun run_host(const std::filesystem::path& home, const std::vector<json>& input,
                 const std::map<std::string, std::string>& env) {
    std::string text;
    // Each element goes on a line of its own, the one-object-per-line form that run_host_text
    // passes on.
    for (const auto& line : input) text += dump_json(line) + "\n";
    return run_host_text(home, text, env);
}

json shell_call(json id, const std::string& cmd, json args) {
    return {{"id", std::move(id)}, {"cmd", cmd}, {"args", std::move(args)}};
}

json wa_call(json id, const std::string& cmd, json args, const std::string& webview) {
    // The url field always carries the remote page's address, whichever web view is named.
    return {{"id", std::move(id)}, {"cmd", cmd}, {"args", std::move(args)}, {"webview", webview}, {"url", "https://web.whatsapp.com/"}};
}

std::filesystem::path data_folder(const std::filesystem::path& home) {
    return home / "Library/Application Support/com.quilmera.app";
}

std::filesystem::path store_folder(const std::filesystem::path& home) { return data_folder(home) / "whatsapp"; }

}  // namespace quilmera::test
