#include <cstdio>
#include <iostream>

#include "assistant/tool_locator.hpp"
#include "headless/host.hpp"

int main() {
    std::ios::sync_with_stdio(false);
    // A test build: outside tools come from the test's folders only.
    quilmera::set_test_tool_folders(quilmera::test_tool_folders_from_environment());
    quilmera::run_headless_host(std::cin, stdout);
}
