/*
 * Looks up and edits NAME=value environment lists, copies the process environment, and reads the
 * current user's home and shell from the password database.
 */
#include "pty/environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>

extern char** environ;

namespace quilmera {

namespace {
EnvList::const_iterator find_entry(const EnvList& env, std::string_view name) {
    for (auto it = env.begin(); it != env.end(); ++it) {
        std::string_view entry = *it;
        // The '=' must follow the name at once, so looking up "PATH" never matches "PATHS=x"; only
        // the first matching entry counts.
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') return it;
    }
    return env.end();
}
}  // namespace

std::optional<std::string_view> env_value(const EnvList& env, std::string_view name) {
    auto it = find_entry(env, name);
    if (it == env.end()) return std::nullopt;
    // The view points into the list's own string, so it is invalid once that entry is replaced or
    // the list grows.
    return std::string_view(*it).substr(name.size() + 1);
}

void set_env_value(EnvList& env, std::string_view name, std::string_view value) {
    std::string entry = std::string(name) + "=" + std::string(value);
    auto it = find_entry(env, name);
    if (it == env.end()) env.push_back(std::move(entry));
    else env[static_cast<std::size_t>(it - env.begin())] = std::move(entry);
}

EnvList current_environment() {
    EnvList env;
    for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
    return env;
}

std::optional<UserAccount> user_account() {
    std::array<char, 4096> buffer{};
    passwd pw{};
    passwd* found = nullptr;
    // Fails on a lookup error or when the uid has no entry; an entry too large for the 4096-byte
    // buffer also gives none.
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return UserAccount{found->pw_dir ? found->pw_dir : "", found->pw_shell ? found->pw_shell : ""};
}

}  // namespace quilmera
