#include <cstdio>
#include <iostream>

#include "host.hpp"

int main() {
    std::ios::sync_with_stdio(false);
    quilmera::run_headless_host(std::cin, stdout);
}
