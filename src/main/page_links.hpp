#pragma once
// The links a service page opens in new windows (window.open, a link with a
// blank target), for one web view.
//
// One window per user action. The engine lets a page ask for new windows
// only while it handles a click or key press of the user's, but inside that
// one handler a script may click any number of links, each request marked
// as the user's: one click on an ad could launch the browser thousands of
// times. As browsers spend the user's activation on the first pop-up they
// allow, a request goes out only with a real action of the user's on the
// view that no earlier request has spent; the others are refused, and their
// number is written to the log once they stop, within the view's share of
// the shell's log budget. The links that go out are routed one after the
// other on the view's own worker, never on a thread each.

#include <memory>
#include <string>

#include "main/page_log_budget.hpp"
#include "main/serial_worker.hpp"

namespace quilmera {

class App;

class PageLinks {
public:
    PageLinks(App& app, std::string webview);

    // A real click or key press of the user's reached the view (never one
    // a page script makes): the next request may go out. Main thread.
    void user_action();

    // The page asked for a new window; `user_gesture`: the engine says it
    // asked while handling an action of the user's. Goes out through
    // `route_external_link` on the worker, or is refused. Main thread.
    void new_window(const std::string& url, bool user_gesture);

private:
    App& app_;
    std::string webview_;
    bool unspent_ = false;  // a user action no request has spent
    std::shared_ptr<PageLogBudget> refused_;
    SerialWorker worker_;
};

}  // namespace quilmera
