// The follow-up view's progress line while WhatsApp is not connected, in the
// real engine: the undetermined bar's block moves by steps while the view is
// shown in a focused window, rests in the middle of the bar after a while,
// rests at once when the window loses the focus, and moves again when the
// focus comes back or the line gets a new text.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "support/display.hpp"
#include "support/followup_store.hpp"
#include "support/gui_app.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_windows.hpp"

namespace quilmera {
namespace {

using test::GuiApp;
using test::run_on_display;
using test::wait_for;

const std::set<std::string> kPlaces = {"translateX(-100%)", "translateX(-70%)", "translateX(30%)",
                                       "translateX(120%)",  "translateX(210%)", "translateX(310%)"};
const std::string kRest = "translateX(117%)";
constexpr int kStepMs = 240;
constexpr int kMoveMs = 6'000 + 2 * kStepMs;  // how long it moves, and the step that sees it is over

class ProgressLine : public ::testing::Test {
protected:
    void SetUp() override {
        test::write_store(home_.path(), "");
        app_.emplace(display_, test::GuiAppOptions{home_.path(), test::page_env()});
        ASSERT_TRUE(app_->wait_loaded("shell")) << app_->stderr_text();
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             window_.empty() && std::chrono::steady_clock::now() < deadline;) {
            auto windows = test::visible_windows(display_, app_->pid());
            if (!windows.empty()) window_ = windows.front();
            else std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_FALSE(window_.empty());
        focus(window_);
        app_->control({{"emit", "active"}, {"payload", "suivi"}});
        ASSERT_EQ(wait_for(*app_, "shell",
                           "document.hasFocus() && !document.getElementById('sv-progress').hidden && "
                           "document.querySelector('#sv-progress span').textContent"),
                  "Connexion à WhatsApp…");
    }

    void focus(const std::string& window) { run_on_display(display_, {"xdotool", "windowfocus", "--sync", window}); }

    std::string block() {
        return app_->eval("shell", "return document.querySelector('#sv-progress .sv-bar > div').style.transform")
            .value("ok", json(""))
            .get<std::string>();
    }

    // The places the block takes over `steps` steps of the page's clock.
    std::set<std::string> places_over(int steps) {
        std::set<std::string> seen{block()};
        for (int i = 0; i < steps; ++i) {
            app_->advance_clock("shell", kStepMs);
            seen.insert(block());
        }
        return seen;
    }

    bool moving() {
        auto seen = places_over(4);
        for (const auto& place : seen)
            if (!kPlaces.contains(place)) return false;
        return seen.size() >= 3;
    }

    // Rests, and stays so while the page's clock moves on.
    bool resting() {
        if (block() != kRest) return false;
        auto seen = places_over(3);
        return seen == std::set<std::string>{kRest};
    }

    test::VirtualDisplay display_;
    test::TempDir home_;
    std::optional<GuiApp> app_;
    std::string window_;
};

TEST_F(ProgressLine, TheBlockMovesWhileLookedAtAndRestsOtherwise) {
    EXPECT_EQ(app_->eval("shell", "return document.querySelector('#sv-progress .sv-bar').className")["ok"],
              "sv-bar undetermined");
    EXPECT_EQ(app_->eval("shell", "return getComputedStyle(document.querySelector('.sv-bar > div')).animationName")["ok"],
              "none");
    EXPECT_TRUE(moving());

    // After a while it comes to rest in the middle of the bar.
    app_->advance_clock("shell", kMoveMs);
    EXPECT_TRUE(resting()) << block();

    // The window comes back to the front: it moves again, until another
    // window takes the focus.
    test::X11Connection x(display_);
    test::ClientWindow other(x, "autre", "Autre application");
    focus(std::to_string(other.id()));
    ASSERT_EQ(wait_for(*app_, "shell", "!document.hasFocus()"), true);
    focus(window_);
    ASSERT_EQ(wait_for(*app_, "shell", "document.hasFocus()"), true);
    EXPECT_TRUE(moving());
    focus(std::to_string(other.id()));
    ASSERT_EQ(wait_for(*app_, "shell", "!document.hasFocus()"), true);
    EXPECT_TRUE(resting()) << block();
    focus(window_);
    ASSERT_EQ(wait_for(*app_, "shell", "document.hasFocus()"), true);
    app_->advance_clock("shell", kMoveMs);
    EXPECT_TRUE(resting()) << block();

    // A bar with a fraction carries no block's place; back to the
    // undetermined bar with a new text, the block moves again.
    app_->control({{"emit", "wa-progress"},
                   {"payload", {{"etape", "lecture"}, {"fait", 2}, {"total", 4}, {"analyse_fait", 0}, {"analyse_total", 0}}}});
    EXPECT_EQ(app_->eval("shell", "const d = document.querySelector('#sv-progress .sv-bar > div');"
                                  "return [d.parentNode.className, d.style.width, d.style.transform]")["ok"],
              json({"sv-bar", "50%", ""}));
    app_->control({{"emit", "wa-progress"},
                   {"payload", {{"etape", "connexion"}, {"fait", 0}, {"total", 0}, {"analyse_fait", 0}, {"analyse_total", 0}}}});
    EXPECT_TRUE(moving());
}

}  // namespace
}  // namespace quilmera
