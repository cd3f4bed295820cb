#pragma once
// Flat records of text, boolean and service-kind fields (a service, the
// settings) read from JSON as services.json, settings.json and command
// arguments give them (an object matched by key, or an array of the values
// in field order) and written as an object with the keys in field order.

#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "common/json.hpp"
#include "common/result.hpp"
#include "main/arg_decode.hpp"
#include "main/service_kind.hpp"

namespace quilmera {

template <class Record>
struct RecordField {
    std::string_view key;
    std::variant<std::string Record::*, bool Record::*, ServiceKind Record::*> member;
};

namespace record_detail {

inline Err expected_string(const json& value) {
    return Err{fmt::format("invalid type: {}, expected a string", describe_json_value(value))};
}

template <class Record>
Result<void> read_field(Record& record, const RecordField<Record>& field, const json& value) {
    if (auto text = std::get_if<std::string Record::*>(&field.member)) {
        if (!value.is_string()) return expected_string(value);
        record.*(*text) = value.get<std::string>();
        return {};
    }
    if (auto kind = std::get_if<ServiceKind Record::*>(&field.member)) {
        if (!value.is_string()) return expected_string(value);
        record.*(*kind) = ServiceKind::from_text(value.get<std::string>());
        return {};
    }
    if (!value.is_boolean())
        return Err{fmt::format("invalid type: {}, expected a boolean", describe_json_value(value))};
    record.*std::get<bool Record::*>(field.member) = value.get<bool>();
    return {};
}

}  // namespace record_detail

// `name` is how error texts name the record ("struct Service"). Keys that are
// not fields are ignored, even when repeated; a field that the page or file
// gave twice (marked by parse_page_json) is refused; missing fields and
// missing trailing array values keep the record's defaults.
template <class Record, std::size_t N>
Result<Record> read_flat_record(const json& value, std::string_view name,
                                const std::array<RecordField<Record>, N>& fields) {
    Record record{};
    if (value.is_object()) {
        for (const auto& repeated : repeated_keys_of(value))
            for (const auto& field : fields)
                if (field.key == repeated) return Err{fmt::format("duplicate field `{}`", repeated)};
        for (const auto& field : fields) {
            auto it = value.find(std::string(field.key));
            if (it != value.end()) TRY_VOID(record_detail::read_field(record, field, *it));
        }
        return record;
    }
    if (value.is_array()) {
        if (value.size() > N)
            return Err{fmt::format("invalid length {}, expected {} with {} elements", value.size(), name, N)};
        for (std::size_t i = 0; i < value.size(); ++i) TRY_VOID(record_detail::read_field(record, fields[i], value[i]));
        return record;
    }
    return Err{fmt::format("invalid type: {}, expected {}", describe_json_value(value), name)};
}

namespace record_detail {

template <class Value>
ordered_json field_json(const Value& value) {
    if constexpr (std::is_same_v<Value, ServiceKind>) return value.text();
    else return value;
}

}  // namespace record_detail

// The record as an object with its keys in field order.
template <class Record, std::size_t N>
ordered_json write_flat_record(const Record& record, const std::array<RecordField<Record>, N>& fields) {
    ordered_json out = ordered_json::object();
    for (const auto& field : fields)
        std::visit([&](auto member) { out[std::string(field.key)] = record_detail::field_json(record.*member); },
                   field.member);
    return out;
}

// How services.json and settings.json are written: pretty-printed with
// two-space indentation, no newline at the end.
inline std::string record_file_text(const ordered_json& value) {
    return value.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace quilmera
