/*
 * Fills the follow-up store before the app starts, and reads or changes it while the app runs,
 * each call opening its own connection to suivi.db under the store folder of `home`. Days and
 * timestamps are computed in UTC from now_unix(), matching an app run with page_env's TZ=UTC. The
 * page helpers run JavaScript through GuiApp::eval: a polling wait, a recorder wrapped around the
 * page's core.invoke, and an optional screenshot taken with xdotool and import.
 */
#include "support/followup_store.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <date/date.h>
#include <fmt/format.h>

#include "support/host_process.hpp"
#include "support/temp_dir.hpp"
#include "wa/clock.hpp"
#include "wa/schema.hpp"
#include "wa/sqlite.hpp"

namespace quilmera::test {

namespace {

std::filesystem::path store_file(const std::filesystem::path& home) { return store_folder(home) / "suivi.db"; }

}  // namespace

std::map<std::string, std::string> page_env() { return {{"TZ", "UTC"}}; }

// The offset is added to a count of days, not to the day of the month, so an offset of -3 early in
// a month gives a day of the month before.
std::string utc_day(int offset) {
    auto now = date::sys_seconds(std::chrono::seconds(now_unix()));
    return date::format("%Y-%m-%d", date::floor<date::days>(now) + date::days(offset));
}

std::int64_t at(const std::string& day, int hour, int minute) {
    int y = 0;
    unsigned m = 0, d = 0;
    // A day that does not parse as three numbers throws rather than give a timestamp for year 0;
    // with hour 9 the result is that day's midnight plus 32400.
    if (std::sscanf(day.c_str(), "%d-%u-%u", &y, &m, &d) != 3) throw std::invalid_argument(day);
    date::sys_days parsed = date::year{y} / date::month{m} / date::day{d};
    return std::chrono::duration_cast<std::chrono::seconds>(parsed.time_since_epoch()).count() + hour * 3600 +
           minute * 60;
}

std::string sql_literal(const std::string& text) {
    std::string out = "'";
    // Each single quote is doubled and every other byte passes unchanged: O'Hara becomes
    // 'O''Hara'.
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

void write_store(const std::filesystem::path& home, const std::string& sql) {
    std::filesystem::create_directories(store_file(home).parent_path());
    // Two levels up from suivi.db, so settings.json sits beside the store's folder.
    write_file(store_file(home).parent_path().parent_path() / "settings.json", R"({"configure": true})");
    auto db = sql::Db::open(store_file(home));
    if (!db) throw std::runtime_error(db.error());
    if (auto applied = apply_schema(*db); !applied) throw std::runtime_error(applied.error());
    // Runs in the same exec before `sql`, so a test's own rows can replace these meta values;
    // INSERT OR REPLACE keeps a second write from failing on the existing keys.
    std::string quiet = fmt::format(
        "INSERT OR REPLACE INTO meta(cle, valeur) VALUES('popup_matin', '{0}'), ('popup_soir', '{0}'),"
        " ('premiere_personne', '1');",
        utc_day());
    if (auto done = db->exec(quiet + sql); !done) throw std::runtime_error(done.error());
}

std::string store_value(const std::filesystem::path& home, const std::string& sql) {
    auto db = sql::Db::open(store_file(home));
    if (!db) return "";
    auto values = sql::read_text_column(*db, sql);
    // An unopenable store, no row and an empty text all give "".
    return values.empty() ? "" : values.front();
}

void store_exec(const std::filesystem::path& home, const std::string& sql) {
    auto db = sql::Db::open(store_file(home));
    if (!db) throw std::runtime_error(db.error());
    if (auto done = db->exec(sql); !done) throw std::runtime_error(done.error());
}

json wait_for(GuiApp& app, const std::string& webview, const std::string& condition, int timeout_ms) {
    // The loop runs inside the page, so one eval covers the whole wait; its own timeout is ten
    // seconds longer, so the page's null comes back before control reports no answer.
    auto answer = app.eval(webview, fmt::format(R"(
        for (let waited = 0; ; waited += 50) {{
            const value = ({0});
            if (value && !(Array.isArray(value) && value.length === 0)) return value;
            if (waited >= {1}) return null;
            await __quilmeraTest.clock.sleep(50);  // real time, the page's clock may be held
        }})",
                                                condition, timeout_ms),
                           std::chrono::milliseconds(timeout_ms + 10000));
    // An error answer or a control timeout has no "ok" and gives null, like a condition that never
    // came true.
    return answer.value("ok", json(nullptr));
}

void record_calls(GuiApp& app, const std::string& webview) {
    app.eval(webview, R"(
        window.calls = [];
        const core = __QUILMERA__.core;
        const real = core.invoke;
        core.invoke = (cmd, args) => {
            const call = {cmd, args: args === undefined ? null : args, at: performance.now(), now: Date.now(),
                          settled: false};
            calls.push(call);
            const answer = real(cmd, args);
            // Marked before the caller's own code hears the answer.
            const settled = () => { call.settled = true; };
            answer.then(settled, settled);
            return answer;
        };)");
}

void save_screen(const VirtualDisplay& display, const std::string& title, const std::string& name) {
    const char* folder = std::getenv("QUILMERA_SCREENS");
    // Does nothing when QUILMERA_SCREENS is unset or empty; the anchored pattern makes xdotool
    // match the whole title, and only the first window it lists is saved.
    if (!folder || !*folder) return;
    std::string window = run_on_display(display, {"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    window = window.substr(0, window.find('\n'));
    if (window.empty()) return;
    run_on_display(display, {"import", "-window", window, (std::filesystem::path(folder) / (name + ".png")).string()});
}

}  // namespace quilmera::test
