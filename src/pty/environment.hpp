#pragma once
// Environments as lists of "NAME=value" entries, and the user account's
// own settings (from the password database).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quilmera {

using EnvList = std::vector<std::string>;

std::optional<std::string_view> env_value(const EnvList& env, std::string_view name);
// Replaces the entry's value in place, or appends the entry.
void set_env_value(EnvList& env, std::string_view name, std::string_view value);

// The application's environment at this moment.
EnvList current_environment();

struct UserAccount {
    std::string home;
    std::string shell;
};
std::optional<UserAccount> user_account();

}  // namespace quilmera
