#pragma once
// A person's mouse and keyboard on the application's window "main", through
// the display (xdotool): a click lands where the engine drew the element.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/display.hpp"
#include "support/gui_app.hpp"

namespace quilmera::test {

class PageInput {
public:
    // Waits for the application's window and gives it the keyboard focus.
    PageInput(const VirtualDisplay& display, GuiApp& app);

    const std::string& window() const { return window_; }

    // The middle of the first element `selector` names in a web view, in
    // the window's coordinates; none when there is no such element.
    std::optional<std::pair<int, int>> centre(const std::string& selector, const std::string& webview = "shell");

    // A click of `button` (1 left, 2 middle, 3 right, 4 and 5 the wheel) on
    // the element, with the key `holding` ("ctrl", …) held down if any.
    bool click(const std::string& selector, int button = 1, const std::string& webview = "shell",
               const std::string& holding = "");
    // The same where `centre` found an element earlier.
    void click_at(std::pair<int, int> at, int button = 1, const std::string& holding = "");
    // The left button pressed on the element and released `held` later, as
    // a hand does.
    bool press_and_release(const std::string& selector, std::chrono::milliseconds held);

    // The pointer off the window, and the tooltip it may have shown gone (a
    // window of its own): before a screenshot.
    void rest_pointer();

    // Keys go where the window's focus is.
    void type(const std::string& text);
    void keys(const std::vector<std::string>& names);

private:
    const VirtualDisplay& display_;
    GuiApp& app_;
    std::string window_;
};

}  // namespace quilmera::test
