#pragma once
// The test build of the application only (never the product): a control
// channel on standard input and output through which GUI tests evaluate a
// script in a labelled web view and read its result, send an event, and
// learn when a page has loaded, run the follow-up store's periodic tick now;
// and trust of a local test certificate.
//
// Input lines:  {"id": N, "eval": BODY, "webview": LABEL}  (BODY is an async
//               function body: `return await ...` works)
//               {"id": N, "clock": {"advance": MS} | {"set": UNIX_MS} | {"hold": true},
//                "webview": LABEL}
//               (moves the page's clock, test_clock.js, running the timers
//               that come due, and answers how many ran; or holds it, so
//               that only moves make it go on)
//               {"id": N, "emit": NAME, "payload": JSON, "webview": LABEL}
//               {"id": N, "notify": {"title", "body", "sound"}}
//               {"id": N, "permission": null}  (answers whether notifications may show)
//               {"id": N, "badge": COUNT or null}  (answered once sent)
//               {"id": N, "close": WINDOW}  (a close request, as from the desktop)
//               {"id": N, "dialog": {"title", "message", "kind", "buttons"}}
//               (answered with the button pressed, once the user has)
//               {"id": N, "bounds": LABEL}  (where the core last placed a web view)
//               {"id": N, "accel": "<Primary>4"}  (the actions that key combination triggers)
//               {"id": N, "windows": null}  (the visible top-level windows:
//               title, popup, x, y, and their labels as shown, with a menu
//               item's shortcut, submenu and "selected": true for the
//               selected item of an open menu)
//               {"id": N, "stall": true}   (starts timing a 10 ms main-loop timer)
//               {"id": N, "stall": false}  (stops it; answers its worst lateness, ms)
//               {"id": N, "tick": null}  (one tick of the follow-up store, on a
//               thread of its own beside the ticker's, as an analysis the
//               user asks for runs one; answered true once it has run, what
//               it handed the desktop not necessarily shown yet; an error
//               before the store has started)
// Output lines: {"pid": PID} first, then
//               {"id": N, "ok": VALUE} | {"id": N, "err": TEXT}
//               {"loaded": LABEL, "url": URL} for every finished load
//               {"refused": LABEL, "url": URL} for every navigation that the
//               web view's owner refused
// Every page gets the test clock (test_clock.js) first, at document start.
// Environment:  QUILMERA_TEST_TLS_CERT: a PEM certificate accepted for
//               127.0.0.1 in every web context.
//               QUILMERA_TEST_TOOL_FOLDERS: the only folders where outside
//               tools are looked for (tests/gui/app/main.cpp).

namespace quilmera {

class App;
class GtkPlatform;

// Registers the channel as the platform's observer (before it runs), prints
// the pid line and starts reading standard input.
void install_control_channel(GtkPlatform& platform, App& app);

}  // namespace quilmera
