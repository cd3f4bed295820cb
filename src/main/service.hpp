#pragma once
// One entry of the service list, as services.json and the pages know it.

#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "main/arg_decode.hpp"
#include "main/service_kind.hpp"

namespace quilmera {

struct Service {
    std::string id;            // also the label of its web view
    std::string name;
    ServiceKind kind;
    std::string url;
    bool browser = false;      // web: browser bar, new windows stay inside
    std::string profile;       // chrome: profile directory
    std::string profile_name;  // chrome: profile display name
    std::string app;           // app: application that `open` starts
    std::string icon;          // built-in icon name of the shell page

    bool operator==(const Service&) const = default;
};

// From an object (by key) or an array (field order); errors name "struct Service".
Result<Service> read_service(const json& value);

// A `Service` argument of a page command, read by `read_service`.
template <>
struct ArgReader<Service> {
    static Result<Service> read(const json& value) { return read_service(value); }
};

// The nine keys in field order.
ordered_json service_json(const Service& service);

// services.json: a JSON array, pretty-printed with two-space indentation,
// no newline at the end ("[]" when empty).
std::string services_file_text(const std::vector<Service>& services);
// The content of services.json: a JSON array of services, nothing after it.
Result<std::vector<Service>> parse_services_text(std::string_view text);

}  // namespace quilmera
