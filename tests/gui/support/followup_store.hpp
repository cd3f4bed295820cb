#pragma once
// A follow-up store (suivi.db) filled with known rows before the application
// starts, and what the follow-up pages need around it. The application runs
// in UTC (page_env) so that the days the test computes are the app's days.
// The meta keys written here keep the background quiet: no morning or
// evening pop-up today, no first-person rewrite of the rows.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "common/json.hpp"
#include "support/display.hpp"
#include "support/gui_app.hpp"

namespace quilmera::test {

// The environment of an application whose days are UTC days.
std::map<std::string, std::string> page_env();

// The UTC day `offset` days from today, "%Y-%m-%d".
std::string utc_day(int offset = 0);
// Unix seconds of `day` at hh:mm UTC.
std::int64_t at(const std::string& day, int hour, int minute = 0);

// A text as an SQL string literal, quotes included.
std::string sql_literal(const std::string& text);

// Creates <home>/Library/Application Support/<id>/whatsapp/suivi.db with the
// schema, runs `sql` in it, and marks today's pop-ups as acknowledged; also
// writes settings.json as after the first-run setup, so that its overlay
// does not cover the pages.
void write_store(const std::filesystem::path& home, const std::string& sql);
// Runs one query on the store of `home` (the app may be running: WAL) and
// returns the first column of the first row, or "" when there is none.
std::string store_value(const std::filesystem::path& home, const std::string& sql);
// Runs statements on the store of `home` while the app may run; throws when
// they fail.
void store_exec(const std::filesystem::path& home, const std::string& sql);

// Polls `condition` (a JavaScript expression) in the web view every 50 ms;
// its first truthy value other than an empty list (a list of what has
// happened so far is waited for until something has), or null after
// `timeout_ms`.
json wait_for(GuiApp& app, const std::string& webview, const std::string& condition, int timeout_ms = 30000);

// Records every command the page calls as {cmd, args, at, now, settled} in
// window.calls (at: performance.now(); now: Date.now(), the page's clock;
// settled: once its answer has come; what the caller runs right after
// awaiting it has run by the time a test's next script reads it), still
// calling the real command.
void record_calls(GuiApp& app, const std::string& webview);

// When QUILMERA_SCREENS names a folder, saves the window titled `title` there
// as NAME.png (for looking at the pages; no test reads it).
void save_screen(const VirtualDisplay& display, const std::string& title, const std::string& name);

}  // namespace quilmera::test
