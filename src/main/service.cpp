/*
 * Reads and writes Service records through one field table. The table's order sets both the JSON
 * key order and the order an array is read in. The same functions turn the whole list into or out
 * of the services.json text.
 */
#include "main/service.hpp"

#include "main/flat_record.hpp"

namespace quilmera {

namespace {

const std::array<RecordField<Service>, 9> kServiceFields = {{
    {"id", &Service::id},
    {"name", &Service::name},
    {"kind", &Service::kind},
    {"url", &Service::url},
    {"browser", &Service::browser},
    {"profile", &Service::profile},
    {"profile_name", &Service::profile_name},
    {"app", &Service::app},
    {"icon", &Service::icon},
}};

}  // namespace

Result<Service> read_service(const json& value) {
    return read_flat_record(value, "struct Service", kServiceFields);
}

ordered_json service_json(const Service& service) {
    return write_flat_record(service, kServiceFields);
}

std::string services_file_text(const std::vector<Service>& services) {
    ordered_json list = ordered_json::array();
    for (const auto& service : services) list.push_back(service_json(service));
    return record_file_text(list);
}

Result<std::vector<Service>> parse_services_text(std::string_view text) {
    json value = TRY(parse_page_json(text));
    if (!value.is_array()) return Err{"services.json : une liste est attendue"};
    std::vector<Service> services;
    services.reserve(value.size());
    // TRY returns at the first entry that fails, so one bad entry fails the whole list rather than
    // being skipped.
    for (const auto& entry : value) services.push_back(TRY(read_service(entry)));
    return services;
}

}  // namespace quilmera
