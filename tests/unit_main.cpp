// The unit tests' entry: no test finds the machine's own outside tools (a
// test that needs one gives its folder, set_test_tool_folders).

#include <gtest/gtest.h>

#include "assistant/tool_locator.hpp"

int main(int argc, char** argv) {
    quilmera::set_test_tool_folders(std::vector<std::filesystem::path>{});
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
