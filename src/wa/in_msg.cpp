/*
 * Decodes captured messages from JSON. kFields gives each field its position, set_field writes the
 * value at a position into its member through a typed reader, and required marks id, chat_id, ts
 * and from_me. Objects are read by key and arrays by position, both through set_field, so one
 * table serves both forms. A value of the wrong type in any field fails the whole message.
 */
#include "wa/in_msg.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "main/arg_decode.hpp"

namespace quilmera {

namespace {

constexpr std::array<std::string_view, 11> kFields = {"id",     "chat_id", "chat_name", "is_group",
                                                      "ts",     "from_me", "sender",    "kind",
                                                      "body",   "duration", "quoted"};

// Positions 0, 1, 4 and 5 are id, chat_id, ts and from_me; they must follow the order of kFields.
bool required(std::size_t field) { return field == 0 || field == 1 || field == 4 || field == 5; }

Result<void> set_field(InMsg& msg, std::size_t field, const json& value) {
    switch (field) {
        case 0: msg.id = TRY(read_text_arg(value)); break;
        case 1: msg.chat_id = TRY(read_text_arg(value)); break;
        case 2: msg.chat_name = TRY(read_text_arg(value)); break;
        case 3: msg.is_group = TRY(read_bool_arg(value)); break;
        case 4: msg.ts = TRY(read_i64_arg(value)); break;
        case 5: msg.from_me = TRY(read_bool_arg(value)); break;
        case 6: msg.sender = TRY(read_text_arg(value)); break;
        case 7: msg.kind = TRY(read_text_arg(value)); break;
        case 8: msg.body = TRY(read_text_arg(value)); break;
        case 9: msg.duration = TRY(read_i64_arg(value)); break;
        case 10: msg.quoted = TRY(read_text_arg(value)); break;
    }
    return {};
}

Result<InMsg> read_object(const json& object) {
    // Only fields count: a repeated key the record ignores stays ignored.
    for (const auto& repeated : repeated_keys_of(object)) {
        for (auto key : kFields)
            if (key == repeated) return Err{fmt::format("duplicate field `{}`", key)};
    }
    InMsg msg;
    // Present fields are read before the required ones are checked, so a wrongly typed field is
    // reported ahead of a missing one.
    for (std::size_t field = 0; field < kFields.size(); ++field) {
        auto it = object.find(kFields[field]);
        if (it != object.end()) TRY_VOID(set_field(msg, field, *it));
    }
    for (std::size_t field = 0; field < kFields.size(); ++field) {
        if (required(field) && !object.contains(kFields[field]))
            return Err{fmt::format("missing field `{}`", kFields[field])};
    }
    return msg;
}

Result<InMsg> read_array(const json& array) {
    InMsg msg;
    for (std::size_t field = 0; field < kFields.size(); ++field) {
        // A short array fails only where it stops before a required position. For example, 6
        // elements cover positions 0 to 5 and succeed, leaving sender through quoted at their
        // defaults; 4 elements stop before ts at position 4, giving "invalid length 4, expected
        // struct InMsg with 11 elements".
        if (field < array.size()) {
            TRY_VOID(set_field(msg, field, array[field]));
        } else if (required(field)) {
            return Err{fmt::format("invalid length {}, expected struct InMsg with {} elements", array.size(),
                                   kFields.size())};
        }
    }
    // Extra elements are refused only after the 11 fields have been read, so a type error in the
    // first 11 is reported first.
    if (array.size() > kFields.size())
        return Err{fmt::format("invalid length {}, expected fewer elements in array", array.size())};
    return msg;
}

}  // namespace

Result<InMsg> read_in_msg(const json& value) {
    if (value.is_object()) return read_object(value);
    if (value.is_array()) return read_array(value);
    return Err{fmt::format("invalid type: {}, expected struct InMsg", describe_json_value(value))};
}

Result<std::vector<InMsg>> read_in_msg_list(const json& value) {
    if (!value.is_array()) return Err{fmt::format("invalid type: {}, expected a sequence", describe_json_value(value))};
    std::vector<InMsg> msgs;
    msgs.reserve(value.size());
    // TRY returns at the first bad element, and its error becomes the error of the whole list.
    for (const auto& element : value) msgs.push_back(TRY(read_in_msg(element)));
    return msgs;
}

}  // namespace quilmera
