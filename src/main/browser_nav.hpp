#pragma once
// The browser bar of browser-mode services: back, forward, reload, home and
// going to what the user typed.

#include <string>
#include <string_view>
#include <vector>

#include "main/command.hpp"

namespace quilmera {

// What "go" loads for the typed text: an address with "://" as it is, a word
// or words to search for, else the text as an https address.
std::string typed_address(std::string_view typed);

std::vector<Command> browser_nav_commands();

}  // namespace quilmera
