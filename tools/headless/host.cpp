#include "headless/host.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <glib.h>

#include "common/glib_ptr.hpp"
#include "common/home.hpp"
#include "context/app_context.hpp"
#include "context/app_identity.hpp"
#include "context/app_protocol.hpp"
#include "context/app_url.hpp"
#include "context/page_message_limits.hpp"
#include "headless/output.hpp"
#include "main/app.hpp"
#include "platform/headless/headless_platform.hpp"
#include "startup/startup.hpp"
#include "wa/sqlite.hpp"
#include "wa/store_start.hpp"
#include "wa/tick.hpp"

namespace quilmera {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDrainLimit = std::chrono::seconds(5);
constexpr std::size_t kLineFieldsRoom = 64 * 1024;

// Answers still owed to the input (asynchronous commands).
class Outstanding {
public:
    void add() {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    void done() {
        {
            std::lock_guard lock(mutex_);
            --count_;
        }
        cv_.notify_all();
    }
    void wait_until(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        cv_.wait_until(lock, deadline, [this] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
};

std::optional<WindowEvent> window_event_named(const std::string& name) {
    if (name == "resized") return WindowEvent::Resized;
    if (name == "close_requested") return WindowEvent::CloseRequested;
    if (name == "focused") return WindowEvent::Focused;
    if (name == "focus_lost") return WindowEvent::FocusLost;
    return std::nullopt;
}

// The file's bytes; nothing while it does not exist.
std::string read_text_file(const std::filesystem::path& path) {
    gchar* data = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(path.c_str(), &data, &size, nullptr)) return "";
    GCharPtr owned(data);
    return std::string(data, size);
}

std::string text_or(const json& request, const char* key, std::string fallback) {
    auto it = request.find(key);
    if (it != request.end() && it->is_string()) return it->get<std::string>();
    return fallback;
}

class Host {
public:
    Host(std::FILE* out)
        : output_(out), platform_(app_data_dir()), app_(platform_) {
        platform_.set_sink([this](const json& record) { output_.write(record); });
    }

    int run(std::istream& in) {
        // The application's own start-up: every page call then goes through
        // the context's access table.
        auto context = wire_app(app_);
        if (!context) {
            output_.write(json{{"fatal", context.error()}});
            return 1;
        }
        context_ = std::move(context).value();
        auto setup = run_on_main([this] { return setup_app(app_); });
        std::atomic<bool> input_done = false;
        std::thread reader;
        loop_started_ = true;
        if (setup) {
            reader = std::thread([&] {
                read_input(in);
                input_done = true;
            });
        }
        // The main thread: runs queued work until the input has been read.
        main_loop(input_done, setup.ok());
        if (reader.joinable()) reader.join();
        if (!setup) {
            output_.write(json{{"fatal", setup.error()}});
            return 1;
        }
        return 0;
    }

private:
    // Runs `task` on the main thread (from the main thread itself while the
    // loop has not started yet).
    template <class F>
    auto run_on_main(F task) -> decltype(task()) {
        if (!loop_started_) return task();
        std::promise<decltype(task())> promise;
        auto future = promise.get_future();
        platform_.run_on_main([&] { promise.set_value(task()); });
        return future.get();
    }

    void main_loop(const std::atomic<bool>& input_done, bool setup_ok) {
        if (!setup_ok) return;
        while (!input_done) platform_.main_queue().run_until(Clock::now() + std::chrono::milliseconds(20));
        // End of input: let answers still running arrive, for a while.
        auto deadline = Clock::now() + kDrainLimit;
        std::atomic<bool> drained = false;
        std::thread waiter([&] {
            outstanding_.wait_until(deadline);
            drained = true;
        });
        while (!drained) platform_.main_queue().run_until(Clock::now() + std::chrono::milliseconds(20));
        waiter.join();
        platform_.main_queue().drain();
        platform_.join_dialog_threads();
    }

    void read_input(std::istream& in) {
        std::string line;
        while (std::getline(in, line)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            handle_line(line);
        }
    }

    void answer(const json& id, Result<Answer> result) {
        ordered_json line = {{"id", ordered_json(id)}};
        if (result) line["ok"] = std::move(result).value();
        else line["err"] = result.error();
        output_.write(line);
    }

    void handle_line(const std::string& line) {
        // A page's largest message, and room for the line's own fields.
        auto parsed = parse_page_json(line, kMaxPageJsonBytes + kLineFieldsRoom);
        if (!parsed) {
            answer(nullptr, Err{fmt::format("ligne illisible : {}", parsed.error())});
            return;
        }
        json& request = *parsed;
        if (!request.is_object()) {
            answer(nullptr, Err{"ligne invalide : un objet JSON est attendu"});
            return;
        }
        json id = request.contains("id") ? request["id"] : json(nullptr);

        if (request.contains("cmd")) return handle_cmd(id, request);
        if (request.contains("asset")) return handle_asset(id, request["asset"]);
        if (request.contains("wait_ms")) return handle_wait(id, request["wait_ms"]);
        if (request.contains("until")) return handle_until(id, request);
        if (request.contains("until_file")) return handle_until_file(id, request);
        if (request.contains("until_channel")) return handle_until_channel(id, request);
        if (request.contains("until_store")) return handle_until_store(id, request);
        if (request.contains("menu")) return handle_menu(id, request["menu"]);
        if (request.contains("window_event")) return handle_window_event(id, request);
        if (request.contains("dialog_answer")) return handle_dialog_answer(id, request["dialog_answer"]);
        if (request.contains("dialogs_answered")) return handle_dialogs_answered(id);
        if (request.contains("tick")) return handle_tick(id);
        if (request.contains("new_window")) return handle_new_window(id, request);
        if (request.contains("tool")) return handle_tool(id, request);
        answer(id, Err{"requête inconnue : cmd, asset, wait_ms, until, until_file, until_channel, until_store, menu, "
                       "window_event, dialog_answer, dialogs_answered, tick, new_window ou tool attendu"});
    }

    void handle_cmd(const json& id, json& request) {
        const json& cmd = request["cmd"];
        if (!cmd.is_string()) return answer(id, Err{"cmd doit être un texte"});
        PageCall call;
        call.command = cmd.get<std::string>();
        if (auto args = request.find("args"); args != request.end()) call.payload = std::move(*args);
        call.caller.window = text_or(request, "window", "main");
        call.caller.webview = text_or(request, "webview", "shell");
        std::string url = text_or(request, "url", "");
        if (url.empty()) url = app_page_url("index.html");
        else if (url.starts_with('/')) url = app_page_url(url);
        call.caller.url = url;
        call.caller.local = is_app_url(url);  // the host's "url" is the calling document's
        // The bridge's limit, on the message the page API would have written.
        std::size_t limit = page_message_limit(call.caller.webview, url.starts_with("https:"));
        if (page_message_size(call.command, call.payload) > limit) return answer(id, Err{message_too_large_text(limit)});

        outstanding_.add();
        auto once = std::make_shared<std::atomic<bool>>(false);
        Responder respond = [this, id, once](Result<Answer> result) {
            if (once->exchange(true)) return;
            answer(id, std::move(result));
            outstanding_.done();
        };
        // The reader waits for the handler itself, not for a late answer, so
        // calls are handled one at a time in input order.
        run_on_main([&] {
            app_.handle_page_call(call, respond);
            return true;
        });
    }

    // The app protocol's answer, summed up: the body as its size and SHA-256.
    void handle_asset(const json& id, const json& address) {
        if (!address.is_string()) return answer(id, Err{"asset doit être un texte"});
        auto response = serve_app_request(*context_.assets, address.get<std::string>());
        GCharPtr digest(g_compute_checksum_for_data(G_CHECKSUM_SHA256,
                                                    reinterpret_cast<const guchar*>(response.body.data()),
                                                    response.body.size()));
        output_.write(ordered_json{{"id", ordered_json(id)},
                       {"status", response.status},
                       {"type", response.content_type},
                       {"size", response.body.size()},
                       {"sha256", digest.get()}});
    }

    void handle_wait(const json& id, const json& ms) {
        if (!ms.is_number() || ms.get<double>() < 0) return answer(id, Err{"wait_ms doit être un nombre positif"});
        std::this_thread::sleep_for(std::chrono::milliseconds(ms.get<long long>()));
        answer(id, Answer(nullptr));
    }

    // The deadline and the number of occurrences waited for: "timeout_ms"
    // (30 s unless given: generous, only a failing test waits it out) and
    // "count" (1 unless given).
    static Result<std::pair<Clock::time_point, std::size_t>> wait_terms(const json& request) {
        long long ms = 30000, count = 1;
        if (auto it = request.find("timeout_ms"); it != request.end()) {
            if (!it->is_number_integer() || it->get<long long>() < 0) return Err{"timeout_ms doit être un entier positif"};
            ms = it->get<long long>();
        }
        if (auto it = request.find("count"); it != request.end()) {
            if (!it->is_number_integer() || it->get<long long>() < 1) return Err{"count doit être un entier supérieur à 0"};
            count = it->get<long long>();
        }
        return std::pair{Clock::now() + std::chrono::milliseconds(ms), static_cast<std::size_t>(count)};
    }

    // Waits for a state instead of a time: until the output holds a line
    // with every key of the pattern ({"until": {"event": "wa-ask",
    // "payload": {"kind": "answer"}}, "count": 2}); answers that line.
    void handle_until(const json& id, const json& request) {
        const json& pattern = request["until"];
        if (!pattern.is_object()) return answer(id, Err{"until doit être un objet"});
        auto terms = wait_terms(request);
        if (!terms) return answer(id, Err{terms.error()});
        auto line = output_.wait_for(pattern, terms->second, terms->first);
        if (!line) return answer(id, Err{fmt::format("délai dépassé en attendant {}", dump_json(pattern))});
        answer(id, Answer(std::move(*line)));
    }

    // The same for a file under HOME (the web log, a stand-in tool's
    // records): until it holds the text "contains" (`count` times).
    void handle_until_file(const json& id, const json& request) {
        const json& file = request["until_file"];
        auto text = request.find("contains");
        if (!file.is_string() || text == request.end() || !text->is_string() || text->get<std::string>().empty())
            return answer(id, Err{"until_file : un chemin et un texte contains non vide sont attendus"});
        auto terms = wait_terms(request);
        if (!terms) return answer(id, Err{terms.error()});
        auto path = home_dir() / file.get<std::string>();
        const std::string wanted = text->get<std::string>();
        auto holds = [&] {
            std::size_t found = 0;
            std::string content = read_text_file(path);
            for (auto at = content.find(wanted); at != std::string::npos; at = content.find(wanted, at + wanted.size()))
                if (++found >= terms->second) return true;
            return false;
        };
        if (!poll_until(holds, terms->first))
            return answer(id, Err{fmt::format("délai dépassé en attendant « {} » dans {}", wanted, path.string())});
        answer(id, Answer(nullptr));
    }

    // The same for the follow-up store, for what a background worker writes
    // there without a word: until the first value of a one-column query is
    // "equals" ({"until_store": "SELECT audio_etat FROM messages WHERE
    // id='m2'", "equals": "echec"}).
    void handle_until_store(const json& id, const json& request) {
        const json& query = request["until_store"];
        auto text = request.find("equals");
        if (!query.is_string() || text == request.end() || !text->is_string())
            return answer(id, Err{"until_store : une requête et un texte equals sont attendus"});
        auto terms = wait_terms(request);
        if (!terms) return answer(id, Err{terms.error()});
        auto data = app_data_dir();
        if (!data) return answer(id, Err{"until_store : HOME n’est pas défini"});
        const auto file = store_dir(*data) / "suivi.db";
        const std::string wanted = text->get<std::string>();
        auto holds = [&] {
            auto db = sql::Db::open(file, sql::OpenMode::ReadOnly);
            if (!db) return false;
            auto values = sql::read_text_column(*db, query.get<std::string>());
            return !values.empty() && values.front() == wanted;
        };
        if (!poll_until(holds, terms->first))
            return answer(id, Err{fmt::format("délai dépassé en attendant « {} » de {}", wanted, query.get<std::string>())});
        answer(id, Answer(nullptr));
    }

    // Checks `holds` every 10 ms until it does: whether it did before `deadline`.
    static bool poll_until(const std::function<bool()>& holds, Clock::time_point deadline) {
        while (!holds()) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // The same for a streaming channel: until the texts it carried so far,
    // end to end, hold "contains" ({"until_channel": 7, "contains": "$ "}).
    void handle_until_channel(const json& id, const json& request) {
        const json& channel = request["until_channel"];
        auto text = request.find("contains");
        if (!channel.is_number_integer() || text == request.end() || !text->is_string())
            return answer(id, Err{"until_channel : un numéro de canal et un texte contains sont attendus"});
        auto terms = wait_terms(request);
        if (!terms) return answer(id, Err{terms.error()});
        if (!output_.wait_for_channel_text(channel.get<std::int64_t>(), text->get<std::string>(), terms->first))
            return answer(id, Err{fmt::format("délai dépassé en attendant « {} » sur le canal {}", text->get<std::string>(),
                                              channel.get<std::int64_t>())});
        answer(id, Answer(nullptr));
    }

    void handle_menu(const json& id, const json& menu) {
        if (!menu.is_string()) return answer(id, Err{"menu doit être un texte"});
        run_on_main([&] {
            app_.handle_menu(menu.get<std::string>());
            return true;
        });
        answer(id, Answer(nullptr));
    }

    void handle_window_event(const json& id, const json& request) {
        const json& name = request["window_event"];
        auto event = name.is_string() ? window_event_named(name.get<std::string>()) : std::nullopt;
        if (!event) return answer(id, Err{"window_event : resized, close_requested, focused ou focus_lost attendu"});
        std::string window = text_or(request, "window", "main");
        if (*event == WindowEvent::Focused) platform_.set_focused_window(window);
        if (*event == WindowEvent::FocusLost) platform_.set_focused_window("");
        run_on_main([&] {
            app_.handle_window_event(window, *event);
            return true;
        });
        answer(id, Answer(nullptr));
    }

    void handle_dialog_answer(const json& id, const json& value) {
        if (!value.is_null() && !value.is_string())
            return answer(id, Err{"dialog_answer doit être un texte ou null"});
        std::optional<std::string> button;
        if (value.is_string()) button = value.get<std::string>();
        if (!platform_.answer_dialog(button)) return answer(id, Err{"aucune boîte de dialogue ouverte"});
        answer(id, Answer(nullptr));
    }

    // Once every dialog answered so far has been handled (on the dialog
    // facility's threads): what an answer does is done.
    void handle_dialogs_answered(const json& id) {
        platform_.join_dialog_threads();
        answer(id, Answer(nullptr));
    }

    // One periodic step of the store, answered once it has ended: what a
    // tick decides at that point is decided (a test that shows that a tick
    // does nothing waits for just one).
    void handle_tick(const json& id) {
        wa_tick(app_);
        answer(id, Answer(nullptr));
    }

    // A page of the web view asks for a new window (window.open, a link with
    // target=_blank), as the platform reports it.
    void handle_new_window(const json& id, const json& request) {
        const json& url = request["new_window"];
        if (!url.is_string()) return answer(id, Err{"new_window doit être un texte"});
        std::string webview = text_or(request, "webview", "");
        auto callbacks = platform_.webview_callbacks(webview);
        if (!callbacks || !callbacks->on_new_window) return answer(id, Err{"vue web introuvable : " + webview});
        // "user_action": a click of the user's on the page came first, and
        // the page asked from its handler; "gesture": the page asked from
        // the handler of an action that an earlier request may have spent.
        bool user_action = request.value("user_action", false) == true;
        bool gesture = user_action || request.value("gesture", false) == true;
        run_on_main([&] {
            if (user_action && callbacks->on_user_action) callbacks->on_user_action();
            callbacks->on_new_window(url.get<std::string>(), gesture);
            return true;
        });
        answer(id, Answer(nullptr));
    }

    // What a system tool answers from now on: {"tool": "pgrep", "exit": 0, "out": ""}.
    void handle_tool(const json& id, const json& request) {
        const json& program = request["tool"];
        auto exit = request.find("exit");
        if (!program.is_string() || exit == request.end() || !exit->is_number_integer())
            return answer(id, Err{"tool : un programme et un code de sortie entier sont attendus"});
        platform_.set_tool_output(program.get<std::string>(),
                                  ToolOutput{exit->get<int>(), text_or(request, "out", ""), text_or(request, "err", "")});
        answer(id, Answer(nullptr));
    }

    LineOutput output_;
    HeadlessPlatform platform_;
    App app_;
    AppContext context_;
    Outstanding outstanding_;
    std::atomic<bool> loop_started_ = false;
};

}  // namespace

[[noreturn]] void run_headless_host(std::istream& in, std::FILE* out) {
    // The host leaves without tearing the application down: background
    // threads may be inside a long outside-tool run, and the process ends
    // them anyway, as the application does when it quits.
    Host host(out);
    int code = host.run(in);
    std::fflush(out);
    std::_Exit(code);
}

}  // namespace quilmera
