/*
 * Answers three shell-page commands: the project folders, the Chrome profiles and opening the
 * configured network share. list_folders keeps the real, visible, UTF-8-named subdirectories,
 * sorted without regard to case. Chrome profiles come from the first existing Local State file
 * among the candidates, read only under a size cap and parsed without exceptions; its
 * profile.info_cache object gives one row per profile folder. mount_nas copies the share under the
 * settings lock and hands the `open` call to a spawned task.
 */
#include "main/listings.hpp"

#include <glib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

#include "common/glib_ptr.hpp"
#include "common/home.hpp"
#include "common/json.hpp"
#include "common/utf8.hpp"
#include "main/app.hpp"
#include "main/service_files.hpp"

namespace quilmera {

namespace fs = std::filesystem;

namespace {

// Chrome's own file is well under a megabyte; anything this large is not
// it, and is not read into memory.
constexpr std::uintmax_t kLocalStateMaxBytes = 16 * 1024 * 1024;

bool listed_folder(const fs::directory_entry& entry, std::string& name) {
    std::error_code error;
    // The entry itself, not what a symbolic link points to.
    if (entry.symlink_status(error).type() != fs::file_type::directory || error) return false;
    name = entry.path().filename().string();
    // Empty names, names that are not valid UTF-8 and names starting with '.' or '#' are skipped.
    return utf8_valid(name) && !name.empty() && name[0] != '.' && name[0] != '#';
}

std::string lower_case(const std::string& name) {
    // g_utf8_strdown expects valid UTF-8, which listed_folder checks before any name gets here.
    GCharPtr lower(g_utf8_strdown(name.c_str(), static_cast<gssize>(name.size())));
    return lower.get();
}

std::optional<std::string> read_small_file(const fs::path& path) {
    std::error_code error;
    auto size = fs::file_size(path, error);
    if (error || size > kLocalStateMaxBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    text.resize(static_cast<std::size_t>(size));
    in.read(text.data(), static_cast<std::streamsize>(size));
    // A short read, as when the file shrank after its size was taken, gives no text at all.
    if (static_cast<std::uintmax_t>(in.gcount()) != size) return std::nullopt;
    return text;
}

ChromeProfile read_chrome_profile(const std::string& folder, const json& info) {
    // Missing or non-string fields fall back: folder "Profile 1" with info {"name": "Work"} gives
    // folder "Profile 1", name "Work" and an empty account.
    if (!info.is_object()) return {folder, folder, ""};
    auto name = info.find("name");
    auto account = info.find("user_name");
    return {folder, name != info.end() && name->is_string() ? name->get<std::string>() : folder,
            account != info.end() && account->is_string() ? account->get<std::string>() : ""};
}

std::vector<ChromeProfile> read_local_state(const fs::path& path) {
    auto text = read_small_file(path);
    if (!text) return {};
    // Parsing without exceptions yields a discarded value on bad JSON, which fails the object
    // check below.
    json state = json::parse(*text, nullptr, false);
    if (!state.is_object()) return {};
    auto profile = state.find("profile");
    if (profile == state.end() || !profile->is_object()) return {};
    auto cache = profile->find("info_cache");
    if (cache == profile->end() || !cache->is_object()) return {};
    std::vector<ChromeProfile> rows;
    for (const auto& [folder, info] : cache->items()) rows.push_back(read_chrome_profile(folder, info));
    // Rows are ordered by ChromeProfile's own comparison; the stable sort keeps info_cache order
    // among equal rows.
    std::stable_sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace

Result<std::vector<std::string>> list_folders(const fs::path& dir) {
    std::error_code error;
    fs::directory_iterator it(dir, error);
    if (error) return Err{"dossier introuvable"};
    std::vector<std::pair<std::string, std::string>> kept;  // lower case, name
    while (it != fs::directory_iterator()) {
        std::string name;
        if (listed_folder(*it, name)) kept.emplace_back(lower_case(name), std::move(name));
        if (it.increment(error); error) break;  // the listing itself failed: keep what it gave
    }
    // Sorting on the lower-case key puts `Alpha` before `beta`; equal keys keep the listing's
    // order.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (auto& [lower, name] : kept) names.push_back(std::move(name));
    return names;
}

std::vector<ChromeProfile> list_chrome_profiles(const std::vector<fs::path>& local_states) {
    for (const auto& path : local_states) {
        std::error_code error;
        // Only the first existing candidate is read; if it yields nothing, later candidates are
        // not tried.
        if (fs::exists(path, error)) return read_local_state(path);
    }
    return {};
}

std::vector<fs::path> chrome_local_states(App& app, const std::optional<fs::path>& home) {
    if (!home) return {};
    std::vector<fs::path> paths{*home / "Library/Application Support/Google/Chrome/Local State"};
    for (auto& path : app.platform().chrome_local_state_fallbacks(*home)) paths.push_back(std::move(path));
    return paths;
}

namespace {

// A missing or unreadable projects folder reaches the page as the listing's error.
Result<Answer> list_projects(const Call& call) { return Answer(TRY(list_folders(projects_dir(call.app)))); }

Result<Answer> list_profiles(const Call& call) {
    return Answer(list_chrome_profiles(chrome_local_states(call.app, home_env())));
}

Result<Answer> mount_nas(const Call& call) {
    std::string share;
    {
        // The share text is copied under the lock, so the spawned task never reads settings.
        std::lock_guard lock(call.app.state().settings_mutex);
        share = call.app.state().settings.partage;
    }
    // Not awaited: finding what handles a network address may reach the
    // network. Whether the share mounted shows in the next listing.
    if (!share.empty())
        call.app.spawn([&platform = call.app.platform(), share](std::stop_token) {
            (void)platform.system_tool({"open", share});
        });
    // Answers null at once; an empty share starts nothing.
    return Answer(nullptr);
}

}  // namespace

std::vector<Command> listing_commands() {
    return {
        command<NoArgs>("list_folders", {Capability::ShellPage}, list_projects),
        command<NoArgs>("list_chrome_profiles", {Capability::ShellPage}, list_profiles),
        command<NoArgs>("mount_nas", {Capability::ShellPage}, mount_nas),
    };
}

}  // namespace quilmera
