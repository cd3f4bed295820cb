#include "common/json.hpp"

#include <set>
#include <vector>

namespace quilmera {

std::string dump_json(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string dump_json(const ordered_json& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

Result<json> parse_page_json(std::string_view text) {
    struct Frame {
        std::set<std::string> keys;
        std::optional<std::string> repeated;
    };
    std::vector<Frame> frames;
    auto callback = [&frames](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                frames.emplace_back();
                break;
            case json::parse_event_t::key: {
                auto& frame = frames.back();
                auto key = parsed.get<std::string>();
                if (!frame.keys.insert(key).second && !frame.repeated) frame.repeated = key;
                break;
            }
            case json::parse_event_t::object_end:
                if (frames.back().repeated && parsed.is_object())
                    parsed[std::string(kRepeatedKeyMarker)] = *frames.back().repeated;
                frames.pop_back();
                break;
            default:
                break;
        }
        return true;
    };
    try {
        return json::parse(text.begin(), text.end(), callback);
    } catch (const json::exception& e) {
        return Err{e.what()};
    }
}

std::optional<std::string> repeated_key_of(const json& object) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(std::string(kRepeatedKeyMarker));
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace quilmera
