#pragma once
// The tool folders of one test (set_test_tool_folders): a unit test that
// needs outside tools gives their folder; the test's end leaves none again,
// as the unit tests' entry set them.

#include <filesystem>
#include <optional>
#include <vector>

#include "assistant/tool_locator.hpp"

namespace quilmera::test {

class ScopedToolFolders {
public:
    // None: the program's fixed folders.
    explicit ScopedToolFolders(std::optional<std::vector<std::filesystem::path>> folders) {
        set_test_tool_folders(std::move(folders));
    }
    ~ScopedToolFolders() { set_test_tool_folders(std::vector<std::filesystem::path>{}); }
    ScopedToolFolders(const ScopedToolFolders&) = delete;
    ScopedToolFolders& operator=(const ScopedToolFolders&) = delete;
};

}  // namespace quilmera::test
