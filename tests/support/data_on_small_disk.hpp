#pragma once
// The headless host's data folder on a small disk of its own
// (support/small_disk.hpp), holding services.json; the follow-up store
// stays on the machine's disk, as its writes would take the room a test
// leaves.

#include <filesystem>
#include <memory>
#include <string>

#include "support/small_disk.hpp"
#include "support/temp_dir.hpp"

namespace quilmera::test {

struct DataOnSmallDisk {
    explicit DataOnSmallDisk(const std::string& services = "[]");
    // A file of the data folder, or "<absent>".
    std::string file(const char* name) const;

    TempDir home;
    TempDir store;
    std::unique_ptr<SmallDisk> disk;
};

}  // namespace quilmera::test
