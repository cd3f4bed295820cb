#pragma once
// Reading fields of the tool's JSON replies, where any field may be missing
// or of another kind than asked for: such a field reads as absent.

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.hpp"

namespace quilmera {

// The member, when `object` is an object that has it.
const json* member(const json& object, const char* key);

// The member when it is a list.
const json* list_member(const json& object, const char* key);

// The member when it is a text.
std::optional<std::string> text_member(const json& object, const char* key);

// Whether the member is the boolean true (a text "true" is not).
bool flag_member(const json& object, const char* key);

// A JSON integer that fits a signed 64-bit integer (not a fraction).
std::optional<std::int64_t> json_i64(const json& value);

// The member when it is such an integer.
std::optional<std::int64_t> i64_member(const json& object, const char* key);

}  // namespace quilmera
