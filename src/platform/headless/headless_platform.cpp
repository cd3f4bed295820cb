/*
 * Implements the platform calls with no display at all: each call checks and updates in-memory
 * windows, webviews, channels and focus, then appends a JSON record describing what it did. A
 * caller reads those records through records or take_records, or receives them live through the
 * sink. One mutex guards all state, while sinks, dialog handlers and reminder callbacks run
 * outside it so they may call back into the object. Dialog answers, reminders and system-tool
 * output are driven from outside through answer_dialog, hold_reminders, release_reminders,
 * refuse_reminders and set_tool_output. Dialog threads are joined in the destructor.
 */
#include "platform/headless/headless_platform.hpp"

#include <utility>

#include <fmt/format.h>

#include "platform/channel_token.hpp"

namespace quilmera {

namespace {

const char* attention_name(AttentionKind kind) {
    // Any kind other than Critical is recorded as informational.
    return kind == AttentionKind::Critical ? "critical" : "informational";
}

json rect_json(const Rect& r) {
    return json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

const char* menu_kind_name(MenuItem::Kind kind) {
    switch (kind) {
        case MenuItem::Kind::Item: return "item";
        case MenuItem::Kind::Separator: return "separator";
        case MenuItem::Kind::Submenu: return "submenu";
        case MenuItem::Kind::Predefined: return "predefined";
    }
    // Reached only for a value outside the listed enumerators.
    return "item";
}

}  // namespace

// Empty strings and an enabled item are left out, so a plain separator becomes just
// {"kind":"separator"}; submenus recurse into their children.
json menu_to_json(const std::vector<MenuItem>& items) {
    json out = json::array();
    for (const auto& item : items) {
        json j{{"kind", menu_kind_name(item.kind)}};
        if (!item.id.empty()) j["id"] = item.id;
        if (!item.text.empty()) j["text"] = item.text;
        if (!item.accelerator.empty()) j["accelerator"] = item.accelerator;
        if (!item.predefined.empty()) j["predefined"] = item.predefined;
        if (!item.enabled) j["enabled"] = false;
        // Children are written only for submenus; on other kinds they are dropped.
        if (item.kind == MenuItem::Kind::Submenu) j["items"] = menu_to_json(item.children);
        out.push_back(std::move(j));
    }
    return out;
}

HeadlessPlatform::HeadlessPlatform(std::optional<std::filesystem::path> data_dir)
    : data_dir_(std::move(data_dir)) {
    // "open" starts with a default-constructed ToolOutput, so system_tool on it does not fall back
    // to the unconfigured result.
    tool_outputs_["open"] = ToolOutput{};
}

// Joining here keeps any dialog handler thread from outliving the object.
HeadlessPlatform::~HeadlessPlatform() { join_dialog_threads(); }

void HeadlessPlatform::set_sink(Sink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

std::vector<json> HeadlessPlatform::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void HeadlessPlatform::clear_records() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

std::vector<json> HeadlessPlatform::take_records() {
    std::lock_guard lock(mutex_);
    // Returns the records and empties the list in one locked step, so no entry is read twice or
    // lost between the two.
    return std::exchange(records_, {});
}

void HeadlessPlatform::record(json entry) {
    Sink sink;
    {
        std::lock_guard lock(mutex_);
        // The entry and the sink are copied under the lock, and the sink is called after it is
        // released, so a sink that calls back into this object does not run under the lock.
        records_.push_back(entry);
        sink = sink_;
    }
    if (sink) sink(entry);
}

Result<void> HeadlessPlatform::require_window(std::string_view window) const {
    std::lock_guard lock(mutex_);
    if (windows_.find(window) == windows_.end())
        return Err{fmt::format("window not found: {}", window)};
    return {};
}

Result<void> HeadlessPlatform::require_webview(std::string_view webview) const {
    std::lock_guard lock(mutex_);
    if (webviews_.find(webview) == webviews_.end())
        return Err{fmt::format("webview not found: {}", webview)};
    return {};
}

Result<void> HeadlessPlatform::emit(std::string_view webview, std::string_view event,
                                    const std::string& payload_json) {
    // With exceptions off, invalid text parses to a discarded value, which is recorded as the
    // payload instead of throwing.
    json payload = json::parse(payload_json, nullptr, false);
    record({{"event", std::string(event)}, {"target", std::string(webview)}, {"payload", payload}});
    return {};
}

Result<void> HeadlessPlatform::eval_script(std::string_view webview, const std::string& script) {
    TRY_VOID(require_webview(webview));
    record({{"platform", "eval_script"}, {"webview", std::string(webview)}, {"script", script}});
    return {};
}

bool HeadlessPlatform::channel_send(std::uint64_t channel, const json& message) {
    // Always reports delivery; the message only becomes a record.
    record({{"channel", channel}, {"message", message}});
    return true;
}

// The page's own number is the core's: the host's input names a channel by
// it and its output reports it.
Result<std::uint64_t> HeadlessPlatform::bind_channel(std::string_view webview, std::uint64_t page_channel) {
    std::lock_guard lock(mutex_);
    auto& held = channels_[std::string(webview)];
    // Re-binding a channel the webview already holds never counts against the limit; with the
    // limit reached, a held number still succeeds and a new one fails.
    if (!held.contains(page_channel) && held.size() >= kMaxChannelsPerWebView) return Err{too_many_channels_text()};
    held.insert(page_channel);
    return page_channel;
}

bool HeadlessPlatform::window_exists(std::string_view window) {
    std::lock_guard lock(mutex_);
    return windows_.find(window) != windows_.end();
}

Result<void> HeadlessPlatform::create_window(const WindowSpec& spec) {
    {
        std::lock_guard lock(mutex_);
        if (windows_.find(spec.label) != windows_.end())
            return Err{fmt::format("a window with label `{}` already exists", spec.label)};
        // A new window starts visible and counts as open until close_window.
        windows_[spec.label] = Window{spec, true};
    }
    json j{{"platform", "create_window"},
           {"window", spec.label},
           {"title", spec.title},
           {"width", spec.inner_size.width},
           {"height", spec.inner_size.height},
           {"center", spec.center},
           {"always_on_top", spec.always_on_top},
           {"resizable", spec.resizable},
           {"closable", spec.closable},
           {"minimizable", spec.minimizable}};
    if (spec.min_inner_size) {
        j["min_width"] = spec.min_inner_size->width;
        j["min_height"] = spec.min_inner_size->height;
    }
    record(std::move(j));
    return {};
}

Result<void> HeadlessPlatform::show_window(std::string_view window) {
    TRY_VOID(require_window(window));
    {
        std::lock_guard lock(mutex_);
        windows_.find(window)->second.visible = true;
    }
    record({{"platform", "show_window"}, {"window", std::string(window)}});
    return {};
}

Result<void> HeadlessPlatform::hide_window(std::string_view window) {
    TRY_VOID(require_window(window));
    {
        std::lock_guard lock(mutex_);
        windows_.find(window)->second.visible = false;
    }
    record({{"platform", "hide_window"}, {"window", std::string(window)}});
    return {};
}

Result<void> HeadlessPlatform::focus_window(std::string_view window) {
    TRY_VOID(require_window(window));
    // Focus is a single label, so focusing one window unfocuses the previous one.
    set_focused_window(std::string(window));
    record({{"platform", "focus_window"}, {"window", std::string(window)}});
    return {};
}

Result<void> HeadlessPlatform::set_window_title(std::string_view window, const std::string& title) {
    TRY_VOID(require_window(window));
    {
        std::lock_guard lock(mutex_);
        windows_.find(window)->second.spec.title = title;
    }
    record({{"platform", "set_window_title"}, {"window", std::string(window)}, {"title", title}});
    return {};
}

Result<void> HeadlessPlatform::close_window(std::string_view window) {
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(window);
        if (it == windows_.end()) return Err{fmt::format("window not found: {}", window)};
        windows_.erase(it);
        // A window's webviews and their channels go in the same locked step as the window itself.
        std::erase_if(webviews_, [&](const auto& entry) {
            if (entry.second.spec.window != window) return false;
            channels_.erase(entry.first);
            return true;
        });
        // Closing the focused window leaves no window focused.
        if (focused_window_ == window) focused_window_.clear();
    }
    record({{"platform", "close_window"}, {"window", std::string(window)}});
    return {};
}

Result<WindowState> HeadlessPlatform::window_state(std::string_view window) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return Err{fmt::format("window not found: {}", window)};
    // Fields are visible, focused, minimized, in that order.
    return WindowState{it->second.visible, focused_window_ == window, it->second.minimized};
}

void HeadlessPlatform::set_minimized(const std::string& window, bool minimized) {
    std::lock_guard lock(mutex_);
    // Unknown windows are ignored without error.
    if (auto it = windows_.find(window); it != windows_.end()) it->second.minimized = minimized;
}

void HeadlessPlatform::set_focused_window(const std::string& window) {
    std::lock_guard lock(mutex_);
    focused_window_ = window;
}

Result<Size> HeadlessPlatform::window_inner_size(std::string_view window) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return Err{fmt::format("window not found: {}", window)};
    return it->second.spec.inner_size;
}

Result<double> HeadlessPlatform::window_scale_factor(std::string_view window) {
    TRY_VOID(require_window(window));
    // Every existing window reports a scale factor of 1.
    return 1.0;
}

Result<void> HeadlessPlatform::request_window_attention(std::string_view window,
                                                        AttentionKind kind) {
    TRY_VOID(require_window(window));
    record({{"platform", "request_window_attention"},
            {"window", std::string(window)},
            {"kind", attention_name(kind)}});
    return {};
}

bool HeadlessPlatform::webview_exists(std::string_view webview) {
    std::lock_guard lock(mutex_);
    return webviews_.find(webview) != webviews_.end();
}

Result<void> HeadlessPlatform::create_webview(const WebViewSpec& spec) {
    {
        std::lock_guard lock(mutex_);
        // A webview can only be made in an existing window, and labels are unique across all
        // windows.
        if (windows_.find(spec.window) == windows_.end())
            return Err{fmt::format("window not found: {}", spec.window)};
        if (webviews_.find(spec.label) != webviews_.end())
            return Err{fmt::format("a webview with label `{}` already exists", spec.label)};
        webviews_[spec.label] = WebView{spec};
    }
    json j{{"platform", "create_webview"},
           {"window", spec.window},
           {"webview", spec.label},
           {"url", spec.url},
           {"bounds", rect_json(spec.bounds)},
           {"auto_resize", spec.auto_resize},
           {"init_scripts", spec.init_scripts.size()},
           {"background_throttling", spec.background_throttling},
           {"file_drop", spec.file_drop}};
    if (!spec.user_agent.empty()) j["user_agent"] = spec.user_agent;
    if (spec.data_store_id) {
        std::string hex;
        // Same lower-case hex as store_name, so records name stores as the desktop folders do.
        for (auto b : *spec.data_store_id) hex += fmt::format("{:02x}", b);
        j["data_store_id"] = hex;
    }
    record(std::move(j));
    return {};
}

Result<void> HeadlessPlatform::close_webview(std::string_view webview) {
    {
        std::lock_guard lock(mutex_);
        auto it = webviews_.find(webview);
        if (it == webviews_.end()) return Err{fmt::format("webview not found: {}", webview)};
        webviews_.erase(it);
        // Closing a webview drops every channel bound to it.
        channels_.erase(std::string(webview));
    }
    record({{"platform", "close_webview"}, {"webview", std::string(webview)}});
    return {};
}

std::optional<WebViewCallbacks> HeadlessPlatform::webview_callbacks(std::string_view webview) const {
    std::lock_guard lock(mutex_);
    auto it = webviews_.find(webview);
    if (it == webviews_.end()) return std::nullopt;
    // Callbacks are copied out so callers can invoke them without holding the lock.
    return it->second.spec.callbacks;
}

Result<void> HeadlessPlatform::set_webview_bounds(std::string_view webview, const Rect& logical) {
    TRY_VOID(require_webview(webview));
    {
        std::lock_guard lock(mutex_);
        webviews_.find(webview)->second.spec.bounds = logical;
    }
    record({{"platform", "set_webview_bounds"},
            {"webview", std::string(webview)},
            {"bounds", rect_json(logical)}});
    return {};
}

Result<void> HeadlessPlatform::focus_webview(std::string_view webview) {
    TRY_VOID(require_webview(webview));
    record({{"platform", "focus_webview"}, {"webview", std::string(webview)}});
    return {};
}

Result<void> HeadlessPlatform::navigate_webview(std::string_view webview, const std::string& url) {
    TRY_VOID(require_webview(webview));
    // The web view's own guard decides, as the engine asks it of every load.
    auto callbacks = webview_callbacks(webview);
    // A refused navigation leaves the URL and channels as they were, but is still recorded, marked
    // refused.
    if (callbacks && callbacks->on_navigation && !callbacks->on_navigation(url)) {
        record({{"platform", "navigate_webview"}, {"webview", std::string(webview)}, {"url", url}, {"refused", true}});
        return {};
    }
    {
        std::lock_guard lock(mutex_);
        webviews_.find(webview)->second.spec.url = url;
        channels_.erase(std::string(webview));  // a new document: the old one's channels are gone
    }
    record({{"platform", "navigate_webview"}, {"webview", std::string(webview)}, {"url", url}});
    return {};
}

Result<void> HeadlessPlatform::reload_webview(std::string_view webview) {
    TRY_VOID(require_webview(webview));
    record({{"platform", "reload_webview"}, {"webview", std::string(webview)}});
    return {};
}

Result<void> HeadlessPlatform::webview_history(std::string_view webview, HistoryStep step) {
    TRY_VOID(require_webview(webview));
    record({{"platform", "webview_history"},
            {"webview", std::string(webview)},
            {"step", step == HistoryStep::Back ? "back" : "forward"}});
    return {};
}

Result<std::string> HeadlessPlatform::webview_url(std::string_view webview) {
    std::lock_guard lock(mutex_);
    auto it = webviews_.find(webview);
    if (it == webviews_.end()) return Err{fmt::format("webview not found: {}", webview)};
    return it->second.spec.url;
}

Result<void> HeadlessPlatform::set_app_menu(const std::vector<MenuItem>& menu) {
    record({{"platform", "set_app_menu"}, {"items", menu_to_json(menu)}});
    return {};
}

Result<void> HeadlessPlatform::popup_context_menu(std::string_view window,
                                                  const std::vector<MenuItem>& items) {
    TRY_VOID(require_window(window));
    record({{"platform", "popup_context_menu"},
            {"window", std::string(window)},
            {"items", menu_to_json(items)}});
    return {};
}

void HeadlessPlatform::message_dialog(const DialogSpec& spec,
                                      std::function<void(std::optional<std::string>)> on_answer) {
    {
        std::lock_guard lock(mutex_);
        // Pending dialogs form a FIFO queue: answer_dialog always answers the oldest.
        dialogs_.push_back(std::move(on_answer));
    }
    record({{"platform", "message_dialog"},
            {"title", spec.title},
            {"message", spec.message},
            {"kind", spec.kind},
            {"buttons", spec.buttons}});
}

bool HeadlessPlatform::answer_dialog(std::optional<std::string> button) {
    std::function<void(std::optional<std::string>)> handler;
    {
        std::lock_guard lock(mutex_);
        // False when no dialog is waiting; nothing is recorded.
        if (dialogs_.empty()) return false;
        handler = std::move(dialogs_.front());
        dialogs_.pop_front();
    }
    // Answers arrive on a thread of the dialog facility, as on the desktop.
    std::thread t([handler = std::move(handler), button = std::move(button)] { handler(button); });
    std::lock_guard lock(mutex_);
    // Kept so join_dialog_threads can wait for it.
    dialog_threads_.push_back(std::move(t));
    return true;
}

void HeadlessPlatform::join_dialog_threads() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        // Swapping under the lock and joining outside it lets a running handler take the lock to
        // answer another dialog.
        threads.swap(dialog_threads_);
    }
    for (auto& t : threads) t.join();
}

Result<void> HeadlessPlatform::notify(const Notification& notification) {
    json j{{"platform", "notify"}, {"title", notification.title}, {"body", notification.body}};
    // A missing sound is recorded as null, not omitted.
    j["sound"] = notification.sound ? json(*notification.sound) : json(nullptr);
    record(std::move(j));
    return {};
}

void HeadlessPlatform::notify_reminder(const Notification& notification, std::function<void(Result<void>)> on_done) {
    std::optional<std::string> refused;
    bool held = false;
    {
        std::lock_guard lock(mutex_);
        // Refusal wins over holding: a refused reminder is never held and its callback gets the
        // error at once.
        refused = reminders_refused_;
        held = holding_reminders_ && !refused;
        // While held, the notification is still recorded now, but its callback waits for
        // release_reminders.
        if (held) held_reminders_.push_back(std::move(on_done));
    }
    if (refused) {
        record({{"platform", "notify_refused"}, {"title", notification.title}});
        if (on_done) on_done(Err{*refused});
        return;
    }
    (void)notify(notification);
    // Without holding, on_done runs at once with success.
    if (!held && on_done) on_done(Result<void>{});
}

void HeadlessPlatform::hold_reminders() {
    std::lock_guard lock(mutex_);
    holding_reminders_ = true;
}

void HeadlessPlatform::release_reminders() {
    std::vector<std::function<void(Result<void>)>> held;
    {
        std::lock_guard lock(mutex_);
        holding_reminders_ = false;
        // Held callbacks run after the lock is released, in the order they arrived, each with
        // success.
        held.swap(held_reminders_);
    }
    for (auto& on_done : held)
        if (on_done) on_done(Result<void>{});
}

void HeadlessPlatform::refuse_reminders(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    // Passing nullopt lifts the refusal for later reminders.
    reminders_refused_ = std::move(error);
}

void HeadlessPlatform::request_notification_permission(std::function<void(bool granted)> on_answer) {
    record({{"platform", "request_notification_permission"}});
    // Permission is always granted, synchronously on the caller's thread.
    if (on_answer) on_answer(true);
}

void HeadlessPlatform::set_badge(std::optional<std::int64_t> count) {
    // A cleared badge is recorded as a null count.
    record({{"platform", "set_badge"}, {"count", count ? json(*count) : json(nullptr)}});
}

void HeadlessPlatform::request_user_attention(AttentionKind kind) {
    record({{"platform", "request_user_attention"}, {"kind", attention_name(kind)}});
}

void HeadlessPlatform::set_tool_output(const std::string& program, ToolOutput output) {
    std::lock_guard lock(mutex_);
    // A later call for the same program replaces the earlier output.
    tool_outputs_[program] = std::move(output);
}

Result<ToolOutput> HeadlessPlatform::system_tool(const std::vector<std::string>& argv) {
    // The call is recorded before lookup, even for an empty argv.
    record({{"platform", "system_tool"}, {"argv", argv}});
    if (!argv.empty()) {
        std::lock_guard lock(mutex_);
        auto it = tool_outputs_.find(argv.front());
        if (it != tool_outputs_.end()) return it->second;
    }
    // An empty argv or an unconfigured program gets this fixed ToolOutput{1, "", ""}.
    return ToolOutput{1, "", ""};
}

// The task is only posted to queue_, not run here.
void HeadlessPlatform::run_on_main(std::function<void()> task) { queue_.post(std::move(task)); }

// Returns a copy of the folder given at construction; none means nothing is stored on disk.
std::optional<std::filesystem::path> HeadlessPlatform::data_dir() { return data_dir_; }

}  // namespace quilmera
