// The shell page's and the summary window's views load the app's own pages
// and nothing else, on the headless platform as the engine would ask them.

#include <gtest/gtest.h>

#include "main/app.hpp"
#include "main/main_window.hpp"
#include "platform/headless/headless_platform.hpp"
#include "wa/resume_window.hpp"

namespace quilmera {
namespace {

TEST(AppViewGuard, ShellAndSummaryViewsRefuseEveryOtherScheme) {
    HeadlessPlatform platform(std::nullopt);
    App app(platform);
    ASSERT_TRUE(open_main_window(app).ok());
    open_resume_window(app, "quilmera://localhost/resume.html?mode=libre&day=&key=", "Résumés WhatsApp", false);
    ASSERT_TRUE(platform.webview_exists("resume"));

    for (const char* view : {"shell", "resume"}) {
        SCOPED_TRACE(view);
        const std::string before = platform.webview_url(view).value();
        for (const char* away : {"https://evil.example/", "http://127.0.0.1/", "file:///etc/passwd",
                                 "data:text/html,x", "about:blank", "javascript:alert(1)"}) {
            platform.clear_records();
            ASSERT_TRUE(platform.navigate_webview(view, away).ok());
            EXPECT_EQ(platform.records().back().value("refused", false), true) << away;
            EXPECT_EQ(platform.webview_url(view).value(), before);
        }
        ASSERT_TRUE(platform.navigate_webview(view, "quilmera://localhost/index.html").ok());
        EXPECT_EQ(platform.webview_url(view).value(), "quilmera://localhost/index.html");
    }
}

}  // namespace
}  // namespace quilmera
