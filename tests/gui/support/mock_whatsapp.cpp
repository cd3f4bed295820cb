#include "support/mock_whatsapp.hpp"

#include <sstream>
#include <stdexcept>
#include <thread>

#include "wa/clock.hpp"

namespace quilmera::test {

namespace {

// QUILMERA_SOURCE_DIR comes from the build, so the pages are read from the source tree each time a
// mock is built.
const std::filesystem::path kMockDir = std::filesystem::path(QUILMERA_SOURCE_DIR) / "tests/gui/mock_whatsapp";

// The voice note is made in `scratch`, the certificate folder, and served at /note.ogg.
std::map<std::string, WebServer::Page> mock_pages(const std::filesystem::path& scratch) {
    return {
        {"/", {"text/html; charset=utf-8", read_file(kMockDir / "index.html")}},
        {"/fake_wpp.js", {"text/javascript; charset=utf-8", read_file(kMockDir / "fake_wpp.js")}},
        {"/frame.html", {"text/html; charset=utf-8", "<!doctype html><p>cadre</p>"}},
        {"/note.ogg", {"audio/ogg; codecs=opus", make_voice_note(scratch / "note.ogg", "libopus")}},
    };
}

}  // namespace

int occurrences(const std::string& text, const std::string& needle) {
    int count = 0;
    // Searching resumes past the end of each match, so matches do not overlap: "aaaa" holds "aa"
    // twice, not three times.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

MockWhatsApp::MockWhatsApp(const VirtualDisplay& display, std::filesystem::path program,
                           std::optional<std::uintmax_t> store_disk_bytes)
    : program_(std::move(program)) {
    // The server gets a raw pointer to the certificate, which is why the certificate is made first
    // and is declared before it.
    certificate_ = std::make_unique<TestCertificate>(certs_.path());
    server_ = std::make_unique<WebServer>(mock_pages(certs_.path()), certificate_.get());

    whisper_ = std::make_unique<WhisperFixture>(home_.path());
    whisper_->install_model();
    whisper_->script({{"text", "Rappelle-moi pour le devis"}});

    // An analysis ran a moment ago: the tick starts none while the test runs.
    auto store = store_dir();
    std::filesystem::create_directories(store);
    {
        auto db = sql::Db::open(store / "suivi.db");
        // The block ends before the application starts, so this handle is gone by the time the
        // application opens the file.
        if (!db || !db->exec("CREATE TABLE meta(cle TEXT PRIMARY KEY, valeur TEXT); INSERT INTO meta VALUES"
                             "('derniere_analyse', '" + std::to_string(now_unix()) + "')"))
            throw std::runtime_error("suivi.db");
    }
    write_services(home_.path(), json::array({{{"id", "whatsapp"}, {"name", "WhatsApp"}, {"kind", "web"},
                                               {"url", server_->url("/")}}}));
    // The seeded store exists by now, so it moves onto the small disk with its contents.
    if (store_disk_bytes) store_on_small_disk(*store_disk_bytes);
    start_app(display);
}

void MockWhatsApp::start_app(const VirtualDisplay& display) {
    GuiAppOptions options{home_.path(),
                          {{"QUILMERA_TEST_TLS_CERT", certificate_->cert.string()}, {"PATH", whisper_->path_env()}}};
    options.program = program_;
    app_ = std::make_unique<GuiApp>(display, std::move(options));
    for (const char* view : {"shell", "whatsapp"}) {
        if (!app_->wait_loaded(view))
            throw std::runtime_error(std::string(view) + " non chargée : " + app_->stderr_text());
    }
}

void MockWhatsApp::restart(const VirtualDisplay& display, const std::function<void()>& while_closed) {
    // Destroying the GuiApp ends the application first, so `while_closed` (age_store,
    // store_on_small_disk) works on a closed store.
    app_.reset();
    if (while_closed) while_closed();
    start_app(display);
}

json MockWhatsApp::page(const std::string& body, std::chrono::milliseconds timeout) {
    return app_->eval("whatsapp", body, timeout);
}

json MockWhatsApp::shell_call(const std::string& cmd, const json& args) {
    // The command is JSON-encoded so that it becomes a JavaScript string literal, and the
    // arguments go in as a literal; ["ok"] takes the function's own {ok} or {err} object out of
    // eval's answer.
    return app_->eval("shell", "try { return {ok: await __QUILMERA__.core.invoke(" + dump_json(json(cmd)) + ", " +
                                   dump_json(args) + ")}; } catch (e) { return {err: String(e)}; }")["ok"];
}

bool MockWhatsApp::reload() {
    // The count is taken before asking for the reload, so a load that finishes quickly is still
    // counted by the wait for loads + 1.
    auto loads = app_->loaded_count("whatsapp");
    app_->eval("whatsapp", "mockWa.reloadSoon()");
    return app_->wait_loaded_count("whatsapp", loads + 1);
}

std::string MockWhatsApp::capture_log() const {
    std::istringstream lines(web_log(home_.path()));
    std::string out;
    // For a line such as "… [whatsapp] [suivi] message reçu" the output line is "message reçu".
    const std::string tag = " [whatsapp] [suivi] ";
    for (std::string line; std::getline(lines, line);) {
        auto at = line.find(tag);
        if (at != std::string::npos) out += line.substr(at + tag.size()) + "\n";
    }
    return out;
}

bool MockWhatsApp::wait_log(const std::string& text, int times, std::chrono::milliseconds timeout) const {
    auto until = std::chrono::steady_clock::now() + timeout;
    // A newline before both the log and `text` means only matches at the start of a line count:
    // "envoi" does not match "renvoi". The whole log is read again every 50 ms.
    while (occurrences("\n" + capture_log(), "\n" + text) < times) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::filesystem::path MockWhatsApp::store_dir() const {
    return home_.path() / "Library/Application Support/com.quilmera.app/whatsapp";
}

sql::Db MockWhatsApp::db() const {
    auto db = sql::Db::open(store_dir() / "suivi.db", sql::OpenMode::ReadOnly);
    if (!db) throw std::runtime_error("suivi.db : " + db.error());
    return std::move(*db);
}

SmallDisk& MockWhatsApp::store_on_small_disk(std::uintmax_t bytes) {
    store_disk_ = std::make_unique<SmallDisk>(store_dir(), bytes);
    return *store_disk_;
}

void MockWhatsApp::age_store(std::int64_t seconds) const {
    auto db = sql::Db::open(store_dir() / "suivi.db");
    if (!db) throw std::runtime_error("suivi.db : " + db.error());
    // Times in meta are whole numbers; dates ("%Y-%m-%d") and flags stay.
    auto aged = [&](std::string_view sql) {
        auto stmt = db->prepare(sql);
        // The one value bound to ?1 serves every use of ?1 in each statement.
        if (!stmt || !stmt->bind(1, seconds) || !stmt->run()) throw std::runtime_error("suivi.db : vieillissement");
    };
    aged("UPDATE messages SET ts = ts - ?1");
    aged("UPDATE chats SET dernier = dernier - ?1");
    // GLOB '*[^0-9]*' matches any text holding a non-digit, so only all-digit values move: '5000'
    // aged by 3600 becomes 1400, while 'oui' and '' are left unchanged.
    aged("UPDATE meta SET valeur = CAST(valeur AS INTEGER) - ?1 "
         "WHERE cle <> 'derniere_analyse' AND valeur <> '' AND valeur NOT GLOB '*[^0-9]*'");
}

}  // namespace quilmera::test
