#pragma once
// `InMsg`: one captured message as the capture script sends it, and the
// reader that turns the `msgs` argument of wa_ingest into a list of them.

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "main/arg_decode.hpp"

namespace quilmera {

struct InMsg {
    std::string id;  // required
    std::string chat_id;  // required
    std::string chat_name;
    bool is_group = false;
    std::int64_t ts = 0;  // required
    bool from_me = false;  // required
    std::string sender;
    std::string kind;
    std::string body;
    std::int64_t duration = 0;
    std::string quoted;
};

// Whether the store takes the message at all: it needs an id, a chat and a
// positive time; others are passed over, never stored nor held.
inline bool storable(const InMsg& msg) { return !msg.id.empty() && !msg.chat_id.empty() && msg.ts > 0; }

// Reads one message: an object by key (unknown keys ignored, a repeated
// key refused) or an array of the values in field order. The error texts
// name the record "struct InMsg", as the dispatcher's other readers do.
Result<InMsg> read_in_msg(const json& value);

// Reads the whole list; one bad element fails the whole list.
Result<std::vector<InMsg>> read_in_msg_list(const json& value);

// The `msgs` argument of wa_ingest, read by `read_in_msg_list`.
template <>
struct ArgReader<std::vector<InMsg>> {
    static Result<std::vector<InMsg>> read(const json& value) { return read_in_msg_list(value); }
};

}  // namespace quilmera
