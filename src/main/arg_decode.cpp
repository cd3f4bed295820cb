#include "main/arg_decode.hpp"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "platform/channel_token.hpp"

namespace quilmera {

std::string describe_json_value(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
        case json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
        case json::value_t::string: return fmt::format("string {}", dump_json(value));
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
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
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
            return invalid_value(value, expected);
        return static_cast<Int>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<Int>) {
            if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<Int>::max())
                return invalid_value(value, expected);
        }
        return static_cast<Int>(v);
    }
    return invalid_type(value, expected);
}

Result<std::string> to_text(const json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
}

Result<std::any> read_record(const json& value, ArgType type, const RecordReaders& readers) {
    ArgType reader_type = type == ArgType::OptService ? ArgType::Service : type;
    auto it = readers.find(reader_type);
    if (it == readers.end()) return Err{"no reader for this record"};
    return it->second(value);
}

}  // namespace

Result<ArgValue> convert_arg(const json& value, ArgType type, const RecordReaders& readers) {
    switch (type) {
        case ArgType::Text:
        case ArgType::Channel: return ArgValue(TRY(to_text(value)));
        case ArgType::OptText:
            if (value.is_null()) return ArgValue(std::optional<std::string>());
            return ArgValue(std::optional<std::string>(TRY(to_text(value))));
        case ArgType::Bool:
            if (!value.is_boolean()) return invalid_type(value, "a boolean");
            return ArgValue(value.get<bool>());
        case ArgType::I64: return ArgValue(TRY(to_integer<std::int64_t>(value, "i64")));
        case ArgType::OptI64:
            if (value.is_null()) return ArgValue(std::optional<std::int64_t>());
            return ArgValue(std::optional<std::int64_t>(TRY(to_integer<std::int64_t>(value, "i64"))));
        case ArgType::U32: return ArgValue(TRY(to_integer<std::uint32_t>(value, "u32")));
        case ArgType::U16: return ArgValue(TRY(to_integer<std::uint16_t>(value, "u16")));
        case ArgType::TextList: {
            if (!value.is_array()) return invalid_type(value, "a sequence");
            std::vector<std::string> out;
            out.reserve(value.size());
            for (const auto& element : value) out.push_back(TRY(to_text(element)));
            return ArgValue(std::move(out));
        }
        case ArgType::OptService:
            if (value.is_null()) return ArgValue(std::any());
            return ArgValue(TRY(read_record(value, type, readers)));
        case ArgType::Service:
        case ArgType::InMsgList: return ArgValue(TRY(read_record(value, type, readers)));
    }
    return Err{"unknown argument type"};
}

namespace {

bool is_optional(ArgType type) {
    return type == ArgType::OptText || type == ArgType::OptI64 || type == ArgType::OptService;
}

ArgValue none_of(ArgType type) {
    if (type == ArgType::OptText) return std::optional<std::string>();
    if (type == ArgType::OptI64) return std::optional<std::int64_t>();
    return std::any();
}

}  // namespace

Result<ArgValue> decode_arg(std::string_view command, const KeySpec& spec, const json& payload,
                            bool bytes_payload, const RecordReaders& readers) {
    auto wrap = [&](const std::string& reason) {
        return Err{fmt::format("invalid args `{}` for command `{}`: {}", spec.key, command, reason)};
    };
    if (bytes_payload)
        return wrap(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                command, spec.key));
    const json* value = nullptr;
    if (payload.is_object()) {
        auto it = payload.find(std::string(spec.key));
        if (it != payload.end()) value = &*it;
    }
    if (!value || (is_optional(spec.type) && value->is_null())) {
        if (is_optional(spec.type)) return none_of(spec.type);
        return wrap(fmt::format("command {} missing required key {}", command, spec.key));
    }
    auto converted = convert_arg(*value, spec.type, readers);
    if (!converted) return wrap(converted.error());
    if (spec.type != ArgType::Channel) return converted;

    const auto& token = std::get<std::string>(converted.value());
    auto channel = parse_channel_token(token);
    if (!channel)
        return Err{fmt::format("invalid channel value `{}`, expected a string in the `{}ID` format", token,
                               kChannelPrefix)};
    return ArgValue(Channel{*channel});
}

}  // namespace quilmera
