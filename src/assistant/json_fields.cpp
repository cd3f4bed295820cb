/*
 * Each reader looks the key up once through member and checks the kind before converting, so a
 * missing key, a non-object or a value of another kind reads as absent instead of throwing.
 */
#include "assistant/json_fields.hpp"

#include <limits>

namespace quilmera {

const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    // The pointer refers into `object` and stays valid only while that object lives unchanged.
    return it == object.end() ? nullptr : &*it;
}

const json* list_member(const json& object, const char* key) {
    const json* value = member(object, key);
    return value && value->is_array() ? value : nullptr;
}

std::optional<std::string> text_member(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

bool flag_member(const json& object, const char* key) {
    const json* value = member(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

std::optional<std::int64_t> json_i64(const json& value) {
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        // Unsigned values above the signed maximum, such as 2^63, read as absent; fractions fail
        // both integer checks.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::int64_t> i64_member(const json& object, const char* key) {
    const json* value = member(object, key);
    return value ? json_i64(*value) : std::nullopt;
}

}  // namespace quilmera
