/*
 * Drives the application's window with real pointer and key events sent through xdotool on the
 * virtual display. The constructor stores the application's first visible window and focuses it,
 * and every later call aims at that window. centre turns an element's box inside a web view into
 * window coordinates, which click and press_and_release use, while type first binds its non-ASCII
 * characters to keys of their own.
 */
#include "support/page_input.hpp"

#include <gdk/gdk.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include "support/wait.hpp"
#include "support/x11_windows.hpp"

namespace quilmera::test {

PageInput::PageInput(const VirtualDisplay& display, GuiApp& app) : display_(display), app_(app) {
    // Polls until the application shows a window, keeping the first one found; if none appears,
    // window_ stays empty and the throw below reports the app's stderr.
    eventually([&] {
        auto windows = visible_windows(display_, app_.pid());
        if (!windows.empty()) window_ = windows.front();
        return !window_.empty();
    });
    if (window_.empty()) throw std::runtime_error("no window on the display: " + app_.stderr_text());
    // With --sync, xdotool waits until the focus has really moved, so keys sent next reach this
    // window.
    run_on_display(display_, {"xdotool", "windowfocus", "--sync", window_});
}

std::optional<std::pair<int, int>> PageInput::centre(const std::string& selector, const std::string& webview) {
    // dump_json turns the selector into a quoted string that the script can read safely; the
    // script returns null when nothing matches, so `at` is then not an array.
    json at = app_.eval(webview, "const e = document.querySelector(" + dump_json(json(selector)) +
                                     "); if (!e) return null; const r = e.getBoundingClientRect(); "
                                     "return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]")
                  .value("ok", json());
    if (!at.is_array()) return std::nullopt;
    int x = at[0].get<int>(), y = at[1].get<int>();
    if (webview != "shell") {
        // Where the core placed that view over the shell page.
        json bounds = app_.control({{"bounds", webview}}).value("ok", json());
        if (!bounds.is_object()) return std::nullopt;
        x += static_cast<int>(bounds["x"].get<double>());
        y += static_cast<int>(bounds["y"].get<double>());
    }
    // The shell page, and the views on it, lie under the window's menu bar,
    // at its bottom.
    auto [width, height] = window_size(display_, window_);
    json shell_height = app_.eval("shell", "return innerHeight").value("ok", json());
    if (height == 0 || !shell_height.is_number()) return std::nullopt;
    // Example: a window 800 high holding a shell page 760 high has 40 pixels of menu bar above the
    // page, so a page y of 100 becomes 140 in the window.
    return std::make_pair(x, y + height - shell_height.get<int>());
}

bool PageInput::click(const std::string& selector, int button, const std::string& webview,
                      const std::string& holding) {
    auto at = centre(selector, webview);
    if (!at) return false;
    click_at(*at, button, holding);
    return true;
}

void PageInput::click_at(std::pair<int, int> at, int button, const std::string& holding) {
    std::vector<std::string> argv{"xdotool", "mousemove", "--window", window_, std::to_string(at.first),
                                  std::to_string(at.second)};
    // keydown, click and keyup go in one xdotool command, so the key is held only around the
    // click.
    if (!holding.empty()) argv.insert(argv.end(), {"keydown", holding});
    argv.insert(argv.end(), {"click", std::to_string(button)});
    if (!holding.empty()) argv.insert(argv.end(), {"keyup", holding});
    run_on_display(display_, argv);
}

bool PageInput::press_and_release(const std::string& selector, std::chrono::milliseconds held) {
    auto at = centre(selector);
    if (!at) return false;
    char seconds[32];
    // xdotool's sleep takes seconds: 250 ms becomes "0.250".
    std::snprintf(seconds, sizeof seconds, "%.3f", held.count() / 1000.0);
    run_on_display(display_, {"xdotool", "mousemove", "--window", window_, std::to_string(at->first),
                              std::to_string(at->second), "mousedown", "1", "sleep", seconds, "mouseup", "1"});
    return true;
}

void PageInput::rest_pointer() {
    run_on_display(display_, {"xdotool", "mousemove", "1590", "990"});
    // Waits up to 50 × 100 ms = 5 s for the app to be back to a single visible window.
    for (int i = 0; i < 50 && visible_windows(display_, app_.pid()).size() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void PageInput::type(const std::string& text) {
    // Every character beyond ASCII (which the display's keyboard has) on a
    // key of its own first, so that none is lost on a loaded machine
    // (X11Connection::bind_keysyms).
    std::vector<xcb_keysym_t> keysyms;
    // Steps one UTF-8 character at a time: "é" is two bytes but one code point, 0xE9, which
    // becomes its GDK keyval.
    for (const char* c = text.c_str(); *c; c = g_utf8_next_char(c))
        if (gunichar u = g_utf8_get_char(c); u >= 0x80) keysyms.push_back(gdk_unicode_to_keyval(u));
    if (!X11Connection(display_).bind_keysyms(keysyms)) throw std::runtime_error("plus de touche libre pour : " + text);
    // The 15 ms between characters lets the application keep up.
    run_on_display(display_, {"xdotool", "type", "--delay", "15", text});
}

void PageInput::keys(const std::vector<std::string>& names) {
    // names are xdotool key names such as "ctrl+a", sent 30 ms apart.
    std::vector<std::string> argv{"xdotool", "key", "--delay", "30"};
    argv.insert(argv.end(), names.begin(), names.end());
    run_on_display(display_, argv);
}

}  // namespace quilmera::test
