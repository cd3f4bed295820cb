#pragma once
// The application with a mock WhatsApp Web page of our own as the
// "whatsapp" service: the page (tests/gui/mock_whatsapp/) is served over
// https from 127.0.0.1 with a certificate the test build trusts, gets the
// capture scripts as the real page does, then installs its stand-in page
// library, which a test fills and drives through `mockWa` (see
// fake_wpp.js). The page also serves a voice note made by the real ffmpeg
// at "/note.ogg"; the stand-in whisper-cli transcribes it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "assistant/whisper_fixture.hpp"
#include "common/json.hpp"
#include "support/display.hpp"
#include "support/gui_app.hpp"
#include "support/small_disk.hpp"
#include "support/temp_dir.hpp"
#include "support/web_server.hpp"
#include "wa/sqlite.hpp"

namespace quilmera::test {

class MockWhatsApp {
public:
    // `program`: another build of the test app (benchmarks); empty: this
    // build's. `store_disk_bytes`: the store is on a disk of its own of that
    // size from the first start (`store_on_small_disk`).
    explicit MockWhatsApp(const VirtualDisplay& display, std::filesystem::path program = {},
                          std::optional<std::uintmax_t> store_disk_bytes = {});

    GuiApp& app() { return *app_; }
    WhisperFixture& whisper() { return *whisper_; }
    const std::filesystem::path& home() const { return home_.path(); }
    std::string url(const std::string& path) const { return server_->url(path); }

    // Runs an async function body in the WhatsApp page: its value, or
    // {"err": text} as `GuiApp::eval` gives it.
    json page(const std::string& body, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Runs a command from the shell page: {"ok": value} or {"err": text}.
    json shell_call(const std::string& cmd, const json& args);
    // Reloads the WhatsApp page and waits for the new document.
    bool reload();
    // Ends the application (as a kill would) and starts it again on the same
    // data, with its pages loaded; `while_closed` runs in between.
    void restart(const VirtualDisplay& display, const std::function<void()>& while_closed = {});

    // The capture's lines in the web log ("[suivi] " and what follows).
    std::string capture_log() const;
    // Waits until the capture has logged `text` (a whole line's start) at
    // least `times` times.
    bool wait_log(const std::string& text, int times = 1,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

    std::filesystem::path store_dir() const;
    sql::Db db() const;  // suivi.db, read-only
    // Puts the store folder, as it is, on a disk of its own of `bytes`,
    // which lasts as long as this object: run while the application is
    // closed. Needs QUILMERA_NEED_SMALL_DISKS().
    SmallDisk& store_on_small_disk(std::uintmax_t bytes);
    // That disk; null while the store is on the machine's own.
    SmallDisk* store_disk() const { return store_disk_.get(); }

    // Moves every time the store holds (messages, chats, the capture's
    // marks; not the last analysis) `seconds` earlier, as if the
    // application had been closed that long: run while it is closed.
    void age_store(std::int64_t seconds) const;

private:
    void start_app(const VirtualDisplay& display);

    TempDir certs_;
    TempDir home_;
    std::unique_ptr<SmallDisk> store_disk_;  // gone after the app, before the folders
    std::unique_ptr<TestCertificate> certificate_;
    std::unique_ptr<WebServer> server_;
    std::unique_ptr<WhisperFixture> whisper_;
    std::unique_ptr<GuiApp> app_;
    std::filesystem::path program_;
};

// How many times `needle` occurs in `text`.
int occurrences(const std::string& text, const std::string& needle);

}  // namespace quilmera::test
