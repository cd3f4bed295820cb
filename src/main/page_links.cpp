#include "main/page_links.hpp"

#include <utility>

#include <fmt/format.h>

#include "main/log_commands.hpp"
#include "main/service_webviews.hpp"

namespace quilmera {

PageLinks::PageLinks(App& app, std::string webview)
    : app_(app),
      webview_(std::move(webview)),
      // Every refusal counted, none written one by one: a flood leaves one
      // line, which goes within the view's share of the shell's lines.
      refused_(std::make_shared<PageLogBudget>(
          [&app](std::string_view from_page, std::string_view line) { log_app_line(app, from_page, line); },
          wall_clock_ms, 0,
          [](std::int64_t count) { return fmt::format("{} lien(s) refusé(s) sans action de l’utilisateur", count); })),
      worker_(app) {}

void PageLinks::user_action() { unspent_ = true; }

void PageLinks::new_window(const std::string& url, bool user_gesture) {
    if (!user_gesture || !std::exchange(unspent_, false)) {
        log_within_budget(app_, refused_, webview_, "lien refusé sans action de l’utilisateur");
        return;
    }
    worker_.post([&app = app_, url, webview = webview_] { route_external_link(app, url, webview); });
}

}  // namespace quilmera
