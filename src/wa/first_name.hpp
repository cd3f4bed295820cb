#pragma once
// The user's first name as the Markdown exports write it: one value for the
// whole process, behind a mutex of its own.

#include <string>
#include <string_view>

namespace quilmera {

// Stores the name trimmed of surrounding blanks, replacing the previous one
// (setup, and each save of the settings).
void set_user_first_name(std::string_view name);

// The stored name; "" until one is set.
std::string user_first_name();

}  // namespace quilmera
