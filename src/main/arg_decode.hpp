#pragma once
// Reading one command argument out of a page's JSON payload, with the error
// texts the pages see. Every argument type has a reader (`ArgReader`); a
// type without one cannot be an argument: its command does not compile.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace quilmera {

// A page's streaming channel, known by the number in its token.
struct Channel {
    std::uint64_t id = 0;
};

// How a JSON value is named in "invalid type" and "invalid value" texts.
std::string describe_json_value(const json& value);

// The readers of the plain types. The error is the bare reader text
// ("invalid type: …, expected …"), not yet wrapped.
Result<std::string> read_text_arg(const json& value);
Result<bool> read_bool_arg(const json& value);
Result<std::int64_t> read_i64_arg(const json& value);
Result<std::uint32_t> read_u32_arg(const json& value);
Result<std::uint16_t> read_u16_arg(const json& value);
Result<std::vector<std::string>> read_texts_arg(const json& value);

// How a present value becomes an argument of type T. Records (a service,
// the captured messages) specialise it beside their own reader, whose error
// texts they keep.
template <class T>
struct ArgReader;

template <>
struct ArgReader<std::string> {
    static Result<std::string> read(const json& value) { return read_text_arg(value); }
};
template <>
struct ArgReader<bool> {
    static Result<bool> read(const json& value) { return read_bool_arg(value); }
};
template <>
struct ArgReader<std::int64_t> {
    static Result<std::int64_t> read(const json& value) { return read_i64_arg(value); }
};
template <>
struct ArgReader<std::uint32_t> {
    static Result<std::uint32_t> read(const json& value) { return read_u32_arg(value); }
};
template <>
struct ArgReader<std::uint16_t> {
    static Result<std::uint16_t> read(const json& value) { return read_u16_arg(value); }
};
template <>
struct ArgReader<std::vector<std::string>> {
    static Result<std::vector<std::string>> read(const json& value) { return read_texts_arg(value); }
};

namespace arg_detail {

template <class T>
struct optional_of {
    using type = void;
};
template <class T>
struct optional_of<std::optional<T>> {
    using type = T;
};

// The payload's value for `key`, null when the key is absent; fails when the
// page sent bytes instead of JSON.
Result<const json*> find_key(std::string_view command, std::string_view key, const json& payload,
                             bool bytes_payload);
// "invalid args `{key}` for command `{command}`: {reason}"
Err invalid_args(std::string_view command, std::string_view key, std::string_view reason);
Err missing_key(std::string_view command, std::string_view key);
// A streaming channel: a text first, then a channel token.
Result<Channel> read_channel(std::string_view command, std::string_view key, const json& value);

}  // namespace arg_detail

// Reads the argument `key` of `command` from the payload as a T; an optional
// T that is absent or null is none. The error is the full text the page
// receives.
template <class T>
Result<T> decode_arg(std::string_view command, std::string_view key, const json& payload, bool bytes_payload) {
    using Inner = typename arg_detail::optional_of<T>::type;
    constexpr bool optional = !std::is_void_v<Inner>;
    const json* value = TRY(arg_detail::find_key(command, key, payload, bytes_payload));
    if (!value || (optional && value->is_null())) {
        if constexpr (optional) return T();
        else return arg_detail::missing_key(command, key);
    }
    if constexpr (std::is_same_v<T, Channel>) {
        return arg_detail::read_channel(command, key, *value);
    } else {
        using Read = std::conditional_t<optional, Inner, T>;
        auto read = ArgReader<Read>::read(*value);
        if (!read) return arg_detail::invalid_args(command, key, read.error());
        return T(std::move(read).value());
    }
}

}  // namespace quilmera
