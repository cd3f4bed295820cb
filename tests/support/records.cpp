/*
 * Keeps, in their original order, the records whose value for the key equals the name; records
 * without the key are skipped.
 */
#include "support/records.hpp"

namespace quilmera::test {

std::vector<json> records_of(const std::vector<json>& records, const std::string& key, const std::string& name) {
    std::vector<json> out;
    for (const auto& record : records)
        if (record.contains(key) && record[key] == name) out.push_back(record);
    return out;
}

}  // namespace quilmera::test
