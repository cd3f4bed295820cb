/*
 * Opens the single summary window and its web view, or brings back the one already open.
 * request_resume_window may be called from any thread: it builds the page address and title, then
 * posts open_resume_window to the main thread, where every platform call happens. Every mode
 * except "libre" makes a pop-up. close_resume_window and find_resume_window look the window up by
 * the same fixed label, kResumeWindow, which the window and its web view share.
 */
#include "wa/resume_window.hpp"

#include <fmt/format.h>

#include "common/web_log.hpp"
#include "context/app_url.hpp"
#include "main/app.hpp"
#include "wa/store_log.hpp"

namespace quilmera {

namespace {

constexpr Size kInnerSize{760, 780};
constexpr Size kMinInnerSize{520, 420};

Result<void> create_resume_window(Platform& platform, const std::string& url, const std::string& title, bool popup) {
    WindowSpec window;
    window.label = std::string(kResumeWindow);
    window.title = title;
    window.inner_size = kInnerSize;
    window.min_inner_size = kMinInnerSize;
    window.center = true;
    // A pop-up stays above other windows and loses its own close and minimise controls. A "libre"
    // window keeps both and is not kept on top.
    window.always_on_top = popup;
    window.closable = !popup;
    window.minimizable = !popup;
    TRY_VOID(platform.create_window(window));

    WebViewSpec view;
    view.window = window.label;
    view.label = std::string(kResumeWindow);
    view.url = url;
    // The view starts at the window's full inner size; auto_resize then keeps it matched when the
    // user resizes the window.
    view.bounds = Rect{0, 0, kInnerSize.width, kInnerSize.height};
    view.auto_resize = true;
    view.callbacks.on_navigation = is_app_url;  // the summary page, never another document
    auto viewed = platform.create_webview(view);
    // A window without its page would only ever show empty.
    if (!viewed) (void)platform.close_window(kResumeWindow);
    // On failure this carries the web view's error, not the close's.
    return viewed;
}

}  // namespace

std::string resume_title(std::string_view mode) {
    if (mode == "matin") return "Rappel de la veille";
    if (mode == "soir") return "Résumé de ta journée";
    return "Résumés WhatsApp";
}

void request_resume_window(App& app, std::string_view mode, std::string_view day, std::string_view key) {
    std::string url = app_page_url(fmt::format("resume.html?mode={}&day={}&key={}", mode, day, key));
    std::string title = resume_title(mode);
    // Any mode but "libre" is a pop-up, an unknown one included. For example, "matin" gives true
    // and "libre" gives false.
    bool popup = mode != "libre";
    // The captured values are copies, because the string_views passed in may be gone by the time
    // the main thread runs this.
    app.platform().run_on_main([&app, url, title, popup] { open_resume_window(app, url, title, popup); });
}

void open_resume_window(App& app, const std::string& url, const std::string& title, bool popup) {
    auto& platform = app.platform();
    // An open window keeps its current address and title, so the url and title passed here are
    // then ignored.
    if (platform.window_exists(kResumeWindow)) {
        (void)platform.show_window(kResumeWindow);
        (void)platform.focus_window(kResumeWindow);
        return;
    }
    if (auto created = create_resume_window(platform, url, title, popup); !created) {
        web_log(kStoreLogTag, fmt::format("fenêtre résumé : {}", created.error()));
        return;
    }
    // Asked for only after a successful creation; an already open window that is re-shown gets no
    // attention request.
    if (popup) (void)platform.request_window_attention(kResumeWindow, AttentionKind::Informational);
}

void close_resume_window(App& app) {
    if (app.platform().window_exists(kResumeWindow)) (void)app.platform().close_window(kResumeWindow);
}

bool find_resume_window(App& app) {
    auto& platform = app.platform();
    // Both must exist: a window whose web view is gone counts as not found.
    return platform.window_exists(kResumeWindow) && platform.webview_exists(kResumeWindow);
}

}  // namespace quilmera
