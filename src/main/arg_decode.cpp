/*
 * Reads page-command arguments from JSON values and builds the error texts the pages receive. The
 * plain readers check the JSON type and, for integers, the target's range. The arg_detail helpers
 * find a key in the payload, wrap a reader's bare error with the command and key, and parse
 * channel tokens; decode_arg in the header chains them.
 */
#include "main/arg_decode.hpp"

#include <limits>

#include <fmt/format.h>

#include "platform/channel_token.hpp"

namespace quilmera {

std::string describe_json_value(const json& value) {
    // Integers and floats are shown through dump, so 3 reads integer `3`; strings go through
    // dump_json.
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
        case json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
        case json::value_t::string: return fmt::format("string {}", dump_json(value));
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        // Any remaining value type is named "bytes".
        default: return "bytes";
    }
}

namespace {

Err invalid_type(const json& value, std::string_view expected) {
    return Err{fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected)};
}

Err invalid_value(const json& value, std::string_view expected) {
    return Err{fmt::format("invalid value: {}, expected {}", describe_json_value(value), expected)};
}

// Integers only: a number written with a fraction or an exponent is a float
// in the parsed value and is refused even when whole.
template <class Int>
Result<Int> to_integer(const json& value, std::string_view expected) {
    // A value in the unsigned branch is only checked against the target's maximum: 300 fits a u16,
    // but 70000 gives "invalid value".
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return invalid_value(value, expected);
        return static_cast<Int>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        // A negative value for an unsigned target, such as -1 for u32, is refused as an invalid
        // value instead of wrapping around; an i64 target takes any signed value unchanged.
        if constexpr (std::is_unsigned_v<Int>) {
            if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<Int>::max())
                return invalid_value(value, expected);
        }
        return static_cast<Int>(v);
    }
    // Floats, strings and every other type end here: 2.0 is an invalid type even though it is
    // whole.
    return invalid_type(value, expected);
}

}  // namespace

Result<std::string> read_text_arg(const json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
}

Result<bool> read_bool_arg(const json& value) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    return value.get<bool>();
}

Result<std::int64_t> read_i64_arg(const json& value) { return to_integer<std::int64_t>(value, "i64"); }
Result<std::uint32_t> read_u32_arg(const json& value) { return to_integer<std::uint32_t>(value, "u32"); }
Result<std::uint16_t> read_u16_arg(const json& value) { return to_integer<std::uint16_t>(value, "u16"); }

Result<std::vector<std::string>> read_texts_arg(const json& value) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<std::string> out;
    out.reserve(value.size());
    // The first element that is not a string ends the read with that element's error.
    for (const auto& element : value) out.push_back(TRY(read_text_arg(element)));
    return out;
}

namespace arg_detail {

Err invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
    return Err{fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason)};
}

Err missing_key(std::string_view command, std::string_view key) {
    // The reason repeats both names, so a missing id reads: invalid args `id` for command
    // `show_service`: command show_service missing required key id.
    return invalid_args(command, key, fmt::format("command {} missing required key {}", command, key));
}

Result<const json*> find_key(std::string_view command, std::string_view key, const json& payload,
                             bool bytes_payload) {
    // A bytes payload fails for every key before the payload is looked at.
    if (bytes_payload)
        return invalid_args(
            command, key,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key));
    // A payload that is not an object has no keys, so a required key reports missing and an
    // optional one becomes none.
    if (!payload.is_object()) return nullptr;
    auto it = payload.find(std::string(key));
    return it == payload.end() ? nullptr : &*it;
}

Result<Channel> read_channel(std::string_view command, std::string_view key, const json& value) {
    auto token = read_text_arg(value);
    // A non-string value is wrapped with the command and key; a string that fails to parse gets
    // its own text without them.
    if (!token) return invalid_args(command, key, token.error());
    auto channel = parse_channel_token(*token);
    if (!channel)
        return Err{fmt::format("invalid channel value `{}`, expected a string in the `{}ID` format", *token,
                               kChannelPrefix)};
    return Channel{*channel};
}

}  // namespace arg_detail

}  // namespace quilmera
