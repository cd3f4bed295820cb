#pragma once
// An application with the store started on a fresh data folder, and a way
// to call its commands as a page would.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "main/app.hpp"
#include "platform/headless/headless_platform.hpp"
#include "startup/startup.hpp"
#include "support/page_calls.hpp"
#include "support/temp_dir.hpp"
#include "wa/store_start.hpp"
#include "wa/wa.hpp"

namespace quilmera::test {

class StoreFixture : public ::testing::Test {
protected:
    StoreFixture() : home_env_("HOME", home_.path().c_str()), platform_(home_.path() / "data"), app_(platform_) {
        wire_core(app_);
    }

    // Starts the store (again, as a new process would) and keeps the
    // receiving end of the transcription queue for the test to read.
    Wa& start() {
        app_.set_wa(nullptr);
        started_.reset();
        started_ = start_store(app_, assistant_workers());
        if (!started_) throw std::runtime_error("store did not start");
        return *started_->wa;
    }

    Result<json> call(const std::string& command, json args, const std::string& webview = "whatsapp") {
        return answer_now(app_, {command, std::move(args), false, {"main", webview, "https://web.whatsapp.com/"}});
    }

    // Events sent to the shell since the last call, then forgotten.
    std::vector<json> take_events() {
        std::vector<json> events;
        for (auto& record : platform_.take_records())
            if (record.contains("event")) events.push_back(record);
        return events;
    }

    std::filesystem::path store_dir() const { return home_.path() / "data" / "whatsapp"; }
    std::string web_log_text() const { return read_file(home_.path() / "Library/Logs/Quilmera/web.log"); }

    TempDir home_;
    ScopedEnv home_env_;
    HeadlessPlatform platform_;
    App app_;
    std::optional<StartedStore> started_;
};

// A message as the capture script sends it.
inline json msg(const std::string& id, const std::string& chat, std::int64_t ts, const std::string& body,
                json extra = json::object()) {
    json m = {{"id", id}, {"chat_id", chat}, {"ts", ts}, {"from_me", false}, {"body", body}};
    for (auto& [key, value] : extra.items()) m[key] = value;
    return m;
}

}  // namespace quilmera::test
