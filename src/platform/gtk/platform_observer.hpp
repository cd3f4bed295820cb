#pragma once
// What code built around the GTK platform may learn from it and add to it:
// the test build's control channel registers one (GtkPlatform::set_observer);
// the application as it ships registers none. Called on the main thread.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace quilmera {

class GtkPlatformObserver {
public:
    virtual ~GtkPlatformObserver() = default;

    // Scripts that every web view runs first: in the top frame, at document
    // start, before the page API and the owner's scripts. Asked once per web
    // view, when it is set up.
    virtual std::vector<std::string> first_scripts() { return {}; }
    // A web context was just made, before any web view of it loads a page.
    virtual void web_context_made(WebKitWebContext* /*context*/) {}
    // A load of the web view finished (the address is the view's own then).
    virtual void load_finished(const std::string& /*webview*/, const std::string& /*url*/) {}
    // The owner of the web view refused a navigation of its page or one of
    // its frames to the address.
    virtual void navigation_refused(const std::string& /*webview*/, const std::string& /*url*/) {}
};

}  // namespace quilmera
