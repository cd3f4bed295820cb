#pragma once
// A call from a page, as the bridge (or the headless host) hands it over.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace quilmera {

// The one platform command that crosses the bridge, answered by the bridge
// itself: the file and folder chooser of the shell page. (Event
// subscription stays inside the page.)
inline constexpr std::string_view kDialogOpenCommand = "plugin:dialog|open";

struct Caller {
    std::string window;   // label of the calling window
    std::string webview;  // label of the calling web view
    std::string url;      // address of the calling page
    // The call comes from one of the application's own pages. The bridge
    // knows it from the token the sending document holds (only documents of
    // the app's own scheme are given that one), never from the address the
    // web view shows by the time the call is handled.
    bool local = false;
};

struct PageCall {
    std::string command;
    json payload = json::object();
    bool bytes_payload = false;  // the page sent raw bytes instead of JSON
    Caller caller;
};

// What a page receives from a command. Objects built key by key (with
// `json`) come out sorted; records that keep their field order are built
// as `ordered_json` directly.
using Answer = ordered_json;

// Answers a page call once, from any thread; the platform brings the answer
// back to the page.
using Responder = std::function<void(Result<Answer>)>;

}  // namespace quilmera
