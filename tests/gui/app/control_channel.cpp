/*
 * Reads JSON request lines from standard input on a detached thread and answers each with one JSON
 * line on standard output, tagged with the request's id. Requests that touch GTK or WebKit widgets
 * are handed to the main loop through run_on_main; emit, notify, dialog and permission call the
 * platform straight from the reader thread, and tick runs on a thread the app spawns. print_line
 * serialises all output, since answers and the observer's load and refusal notices come from
 * several threads. ChannelObserver gives each page the test clock script and lets every web
 * context accept the test certificate.
 */
#include "app/control_channel.hpp"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/glib_ptr.hpp"
#include "common/json.hpp"
#include "main/app.hpp"
#include "test_app/test_clock.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/platform_observer.hpp"
#include "wa/tick.hpp"

namespace quilmera {

namespace {

// Lines come from the reader thread, the main loop, observer callbacks and tick threads; the lock
// keeps each line whole.
std::mutex output_mutex;

void print_line(const json& line) {
    std::lock_guard lock(output_mutex);
    // The newline is appended first so a single fwrite carries the whole line; the flush lets the
    // reader on the pipe see it at once instead of when the buffer fills.
    std::string text = dump_json(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Heap state handed through the async call's user data; the callback needs only the request id.
struct EvalRequest {
    json id;
};

// Main thread only. Answers err at once when no web view has the label; otherwise the answer is
// printed later by the finish callback, never by this call.
void evaluate_for_result(GtkPlatform& platform, json id, const std::string& label, const std::string& body) {
    WebKitWebView* view = platform.gtk_web_view(label);
    if (!view) {
        print_line({{"id", id}, {"err", "webview not found: " + label}});
        return;
    }
    // release() passes ownership to the callback, which takes it back into a unique_ptr so the
    // request is freed on every path.
    auto request = std::make_unique<EvalRequest>(EvalRequest{std::move(id)});
    // The four nulls mean no arguments, the default script world, no source URI and no
    // cancellable: the body runs as an async function in the page's own world.
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<EvalRequest> owned(static_cast<EvalRequest*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // A body that throws or awaits a rejected promise ends here, answered with the error's
            // text.
            if (!value) {
                GErrorPtr owned_error(error);
                print_line({{"id", owned->id}, {"err", gerror_text(error)}});
                return;
            }
            auto held = GObjectPtr<JSCValue>::adopt(value);
            json answer = nullptr;
            // A body with no return value answers null; any other value goes through its JSON
            // text, parsed with exceptions off so bad text does not throw on the main loop.
            if (!jsc_value_is_undefined(value)) {
                GCharPtr text(jsc_value_to_json(value, 0));
                answer = text ? json::parse(text.get(), nullptr, false) : json(nullptr);
            }
            print_line({{"id", owned->id}, {"ok", answer}});
        },
        request.release());
}

// How late the main loop runs a 10 ms timer: its worst lateness is the
// longest the loop was kept from its other work. Main thread only.
struct StallProbe {
    // GLib source id of the running probe, 0 when none runs.
    guint source = 0;
    // When the next tick is expected, in monotonic microseconds.
    gint64 due_us = 0;
    // Largest lateness seen since the last start.
    gint64 worst_us = 0;
};
StallProbe stall_probe;

constexpr gint64 kStallTickUs = 10'000;

gboolean stall_tick(gpointer) {
    gint64 now = g_get_monotonic_time();
    // Example: due at 1,000,000 µs and run at 1,035,000 µs gives 35,000 µs late. The next due time
    // counts from now, so one late tick does not make the following ones look late.
    stall_probe.worst_us = std::max(stall_probe.worst_us, now - stall_probe.due_us);
    stall_probe.due_us = now + kStallTickUs;
    return G_SOURCE_CONTINUE;
}

// Start removes any probe already running and resets the worst value; stop answers it in
// milliseconds (35,000 µs gives 35.0). A stop with no probe running answers the last run's worst
// value, 0 if none ever ran.
void stall_probe_control(const json& id, bool start) {
    if (start) {
        if (stall_probe.source) g_source_remove(stall_probe.source);
        stall_probe.worst_us = 0;
        stall_probe.due_us = g_get_monotonic_time() + kStallTickUs;
        stall_probe.source = g_timeout_add(kStallTickUs / 1000, stall_tick, nullptr);
        return print_line({{"id", id}, {"ok", true}});
    }
    if (stall_probe.source) g_source_remove(stall_probe.source);
    stall_probe.source = 0;
    print_line({{"id", id}, {"ok", static_cast<double>(stall_probe.worst_us) / 1000.0}});
}

// Every label inside a widget, as shown (no mnemonic marks, no markup), with
// the shortcut a menu item's label displays and whether its item is the
// selected one of its menu.
void collect_labels(GtkWidget* widget, json& out) {
    if (GTK_IS_LABEL(widget)) {
        json label{{"text", gtk_label_get_text(GTK_LABEL(widget))}};
        if (GTK_IS_ACCEL_LABEL(widget)) {
            guint key = 0;
            GdkModifierType mods{};
            gtk_accel_label_get_accel(GTK_ACCEL_LABEL(widget), &key, &mods);
            // A key of 0 means the label shows no shortcut, so no "accel" field is added.
            if (key) label["accel"] = GCharPtr(gtk_accelerator_name(key, mods)).get();
        }
        out.push_back(std::move(label));
    }
    // The item itself is not a label, so its own label, when it has one, is the first one its
    // children add: out[first].
    std::size_t first = out.size();
    // forall also visits a widget's internal children, so labels inside composite widgets are
    // found too.
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget), [](GtkWidget* child, gpointer data) { collect_labels(child, *static_cast<json*>(data)); },
            &out);
    // Only a menu item whose children gave at least one label gets the selected and submenu marks;
    // otherwise there is no label to carry them.
    if (!GTK_IS_MENU_ITEM(widget) || out.size() == first) return;
    // Prelight is the state GTK gives the highlighted item of an open menu.
    if (gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_PRELIGHT) out[first]["selected"] = true;
    // A menu item's submenu goes with the item's own label.
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) {
        json items = json::array();
        collect_labels(submenu, items);
        out.back()["submenu"] = std::move(items);
    }
}

// The application's top-level windows as the user sees them: menus that
// are open, dialogs, and window "main" with its menu bar.
json describe_windows() {
    json out = json::array();
    // The list is new but its windows are not referenced, so only the list is freed below.
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it; it = it->next) {
        GtkWidget* window = GTK_WIDGET(it->data);
        // Hidden toplevels, such as closed menus and dialogs not shown, are left out.
        if (!gtk_widget_get_visible(window)) continue;
        int x = 0, y = 0;
        // The origin is in screen coordinates; it stays 0, 0 when the window has no GDK window
        // yet.
        if (GdkWindow* gdk = gtk_widget_get_window(window)) gdk_window_get_origin(gdk, &x, &y);
        json labels = json::array();
        collect_labels(window, labels);
        const char* title = gtk_window_get_title(GTK_WINDOW(window));
        out.push_back({{"title", title ? title : ""},
                       {"popup", gtk_window_get_window_type(GTK_WINDOW(window)) == GTK_WINDOW_POPUP},
                       {"x", x},
                       {"y", y},
                       {"labels", std::move(labels)}});
    }
    g_list_free(all);
    return out;
}

// Runs one tick now and answers once it has run: a test asks for the ticks
// it needs instead of waiting for the ticker's.
void tick_now(App& app, const json& id) {
    // Errors before the follow-up store exists. The stop token is ignored, so a tick always runs
    // to its end before the answer is printed; app is captured by reference and must outlive the
    // thread.
    if (!app.wa()) return print_line({{"id", id}, {"err", "le suivi n’a pas démarré"}});
    app.spawn([&app, id](std::stop_token) {
        wa_tick(app);
        print_line({{"id", id}, {"ok", true}});
    });
}

// Runs on the reader thread. A request is recognised by the first key matched in this fixed order,
// so a line carrying both "eval" and "clock" is an eval. The id defaults to null and the web view
// to "shell".
void handle(GtkPlatform& platform, App& app, const std::string& line) {
    json request = json::parse(line, nullptr, false);
    // An unparseable line, or one that is not an object, answers with a null id.
    if (!request.is_object()) return print_line({{"id", nullptr}, {"err", "ligne illisible"}});
    json id = request.value("id", json(nullptr));
    std::string label = request.value("webview", std::string("shell"));
    if (request.contains("eval")) {
        std::string body = request["eval"].get<std::string>();
        // Captured by value because the lambda runs later on the main loop, after this request is
        // gone.
        platform.run_on_main([&platform, id, label, body] { evaluate_for_result(platform, id, label, body); });
        return;
    }
    if (request.contains("clock")) {
        const json& move = request["clock"];
        // {"set": 5000} gives set(5000); any "hold" gives hold() whatever its value; otherwise
        // {"advance": 250} gives advance(250) and an empty object gives advance(0).
        std::string call = move.contains("set")    ? "set(" + dump_json(move["set"]) + ")"
                           : move.contains("hold") ? std::string("hold()")
                                                   : "advance(" + dump_json(move.value("advance", json(0))) + ")";
        platform.run_on_main([&platform, id, label, body = "return window.__quilmeraTest.clock." + call] {
            evaluate_for_result(platform, id, label, body);
        });
        return;
    }
    if (request.contains("emit")) {
        // Emitted from the reader thread and answered at once with whether it succeeded; a missing
        // payload is sent as the text null.
        auto result = platform.emit(label, request["emit"].get<std::string>(),
                                    dump_json(request.value("payload", json(nullptr))));
        return print_line({{"id", id}, {"ok", result.ok()}});
    }
    if (request.contains("notify")) {
        const json& n = request["notify"];
        // Title and body default to empty; the sound stays unset unless given.
        Notification notification{n.value("title", ""), n.value("body", ""), std::nullopt};
        if (n.contains("sound")) notification.sound = n["sound"].get<std::string>();
        auto result = platform.notify(notification);
        return print_line({{"id", id}, {"ok", result.ok()}});
    }
    if (request.contains("close")) {
        // What the desktop sends when the user closes the window.
        platform.run_on_main([&platform, id, label = request["close"].get<std::string>()] {
            GtkWindow* window = platform.gtk_window(label);
            if (window) gtk_window_close(window);
            print_line({{"id", id}, {"ok", window != nullptr}});
        });
        return;
    }
    if (request.contains("dialog")) {
        const json& d = request["dialog"];
        DialogSpec spec{d.value("title", ""), d.value("message", ""), d.value("kind", "info"),
                        d.value("buttons", std::vector<std::string>{})};
        // Answered only once the callback runs, with null when it gives no answer.
        platform.message_dialog(spec, [id](std::optional<std::string> answer) {
            print_line({{"id", id}, {"ok", answer ? json(*answer) : json(nullptr)}});
        });
        return;
    }
    if (request.contains("badge")) {
        const json& count = request["badge"];
        // Only a JSON integer sets a count: 3 shows 3, while null, 2.5 or a string all clear the
        // badge.
        platform.set_badge(count.is_number_integer() ? std::optional<std::int64_t>(count.get<std::int64_t>())
                                                     : std::nullopt);
        // Answered once the main loop has sent it: a count set next is not
        // taken for a newer one of the same turn.
        platform.run_on_main([id] { print_line({{"id", id}, {"ok", true}}); });
        return;
    }
    if (request.contains("bounds")) {
        // Where the core last placed a web view (logical points).
        platform.run_on_main([&platform, id, label = request["bounds"].get<std::string>()] {
            auto bounds = platform.webview_bounds(label);
            // A label with no placed web view answers err.
            if (!bounds) return print_line({{"id", id}, {"err", "webview not found: " + label}});
            const Rect& r = *bounds;
            print_line({{"id", id}, {"ok", {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}}}});
        });
        return;
    }
    if (request.contains("accel")) {
        // The menu actions a key combination triggers ("app.menu('go:x')").
        platform.run_on_main([&platform, id, accel = request["accel"].get<std::string>()] {
            // The NULL-terminated list may be empty; the loop also stops on a NULL list.
            GStrv actions = gtk_application_get_actions_for_accel(platform.gtk_application(), accel.c_str());
            json names = json::array();
            for (GStrv it = actions; it && *it; ++it) names.push_back(*it);
            g_strfreev(actions);
            print_line({{"id", id}, {"ok", names}});
        });
        return;
    }
    if (request.contains("windows")) {
        platform.run_on_main([id] { print_line({{"id", id}, {"ok", describe_windows()}}); });
        return;
    }
    if (request.contains("stall")) {
        // Only JSON true starts the probe; anything else stops it and answers its worst lateness.
        platform.run_on_main([id, start = request["stall"] == true] { stall_probe_control(id, start); });
        return;
    }
    // Answered from the tick's thread, or at once with err.
    if (request.contains("tick")) return tick_now(app, id);
    if (request.contains("permission")) {
        // Answered whenever the platform calls back.
        platform.request_notification_permission([id](bool granted) { print_line({{"id", id}, {"ok", granted}}); });
        return;
    }
    print_line({{"id", id}, {"err", "requête inconnue"}});
}

// What the channel learns from the platform, and the local test
// certificate it has every web context accept.
class ChannelObserver : public GtkPlatformObserver {
public:
    // Without the variable no certificate is loaded; a file that fails to load leaves it null and
    // its error is dropped.
    ChannelObserver() {
        const char* pem = std::getenv("QUILMERA_TEST_TLS_CERT");
        if (!pem) return;
        GError* error = nullptr;
        certificate_ = GObjectPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_file(pem, &error));
        g_clear_error(&error);
    }

    // The clock script is the only script every page gets first.
    std::vector<std::string> first_scripts() override { return {std::string(kTestClockScript)}; }

    void web_context_made(WebKitWebContext* context) override {
        if (certificate_) webkit_web_context_allow_tls_certificate_for_host(context, certificate_.get(), "127.0.0.1");
    }

    // Load and refusal notices carry no id; tests tell them apart from answers by their "loaded"
    // or "refused" key.
    void load_finished(const std::string& webview, const std::string& url) override {
        print_line({{"loaded", webview}, {"url", url}});
    }

    void navigation_refused(const std::string& webview, const std::string& url) override {
        print_line({{"refused", webview}, {"url", url}});
    }

private:
    GObjectPtr<GTlsCertificate> certificate_;
};

}  // namespace

void install_control_channel(GtkPlatform& platform, App& app) {
    // The pid line comes first because nothing else can print yet: the observer and the reader
    // start after it.
    print_line({{"pid", static_cast<long>(getpid())}});
    // Set before the platform runs, so every web context and page reaches the observer.
    platform.set_observer(std::make_shared<ChannelObserver>());
    // Detached: reading stops at the end of input, and platform and app are captured by reference
    // so they must outlive it. Empty lines are skipped.
    std::thread([&platform, &app] {
        std::string line;
        while (std::getline(std::cin, line))
            if (!line.empty()) handle(platform, app, line);
    }).detach();
}

}  // namespace quilmera
