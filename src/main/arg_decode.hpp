#pragma once
// Reading one command argument out of a page's JSON payload, with the error
// texts the pages see.

#include <any>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "main/arg_types.hpp"

namespace quilmera {

// Reads a record (a service, or a list of captured messages) from its JSON
// value; the error is the reader's own text.
using RecordReader = std::function<Result<std::any>(const json&)>;
using RecordReaders = std::map<ArgType, RecordReader>;

// How a JSON value is named in "invalid type" and "invalid value" texts.
std::string describe_json_value(const json& value);

// Converts a present, non-null-or-null value to `type`. The error is the bare
// reader text ("invalid type: …, expected …"), not yet wrapped.
Result<ArgValue> convert_arg(const json& value, ArgType type, const RecordReaders& readers);

// Decodes the key that `spec` names and types for `command` from the payload;
// the error is the full text the page receives.
Result<ArgValue> decode_arg(std::string_view command, const KeySpec& spec, const json& payload,
                            bool bytes_payload, const RecordReaders& readers);

}  // namespace quilmera
