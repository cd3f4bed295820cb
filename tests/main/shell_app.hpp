#pragma once
// The application on the headless platform with window "main", its shell
// page and the web views of the web services, for tests of the shell's
// menus, badges and activations.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "main/app.hpp"
#include "main/main_window.hpp"
#include "main/service_files.hpp"
#include "platform/headless/headless_platform.hpp"
#include "startup/startup.hpp"
#include "support/records.hpp"
#include "support/temp_dir.hpp"

namespace quilmera::test {

class ShellApp : public ::testing::Test {
protected:
    ShellApp() : platform_(data_.path()), app_(platform_) { wire_core(app_); }
    // Dialog answers run on threads of their own and use the application.
    ~ShellApp() override { platform_.join_dialog_threads(); }

    void set_services(std::vector<Service> services) {
        std::lock_guard lock(app_.state().services_mutex);
        app_.state().services = std::move(services);
    }

    // Window "main" (focused) as start-up opens it: the shell page and the
    // web services' views, the home view active; the records start empty.
    void open_window() {
        ASSERT_TRUE(open_main_window(app_).ok());
        platform_.set_focused_window("main");
        platform_.clear_records();
    }

    void set_active(const std::string& id) {
        std::lock_guard lock(app_.state().active_mutex);
        app_.state().active = id;
    }

    std::string active() {
        std::lock_guard lock(app_.state().active_mutex);
        return app_.state().active;
    }

    // A page call from a web view of window "main".
    Result<json> call(const std::string& command, json args, const std::string& webview = "shell",
                      const std::string& url = "quilmera://localhost/index.html") {
        PageCall page{command, std::move(args), false, {"main", webview, url}};
        std::optional<Result<json>> answer;
        app_.handle_page_call(page, [&](Result<json> r) { answer = std::move(r); });
        return std::move(*answer);
    }

    // The records of one kind ("platform" action or "event" name), in order.
    std::vector<json> records(const std::string& kind, const std::string& name) {
        return records_of(platform_.records(), kind, name);
    }

    // The argv of every system tool run so far.
    std::vector<json> tools() {
        std::vector<json> out;
        for (const auto& r : records("platform", "system_tool")) out.push_back(r["argv"]);
        return out;
    }

    // Waits for work of other threads (dialog answers, Chrome activations).
    bool wait_until(const std::function<bool()>& done) {
        for (int i = 0; i < 500; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }

    TempDir data_;
    HeadlessPlatform platform_;
    App app_;
};

}  // namespace quilmera::test
