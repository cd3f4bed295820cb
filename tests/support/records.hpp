#pragma once
// What the headless platform recorded, sorted out.

#include <string>
#include <vector>

#include "common/json.hpp"

namespace quilmera::test {

// Records of one platform action ("notify", "create_window", ...), or
// events of one name, in order.
std::vector<json> records_of(const std::vector<json>& records, const std::string& key, const std::string& name);

}  // namespace quilmera::test
