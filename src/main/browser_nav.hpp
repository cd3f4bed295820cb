#pragma once
// The browser bar of browser-mode services: back, forward, reload, home and
// going to what the user typed.

#include <string>
#include <string_view>

namespace quilmera {

class App;

// What "go" loads for the typed text: an address with "://" as it is, a word
// or words to search for, else the text as an https address.
std::string typed_address(std::string_view typed);

void register_browser_nav_command(App& app);

}  // namespace quilmera
