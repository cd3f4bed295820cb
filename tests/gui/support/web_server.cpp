/*
 * Serves a fixed map of pages on a loopback port that the system picks, over HTTP or, given a
 * certificate, over HTTPS. The constructor binds and listens before it starts the serving thread,
 * so url() works as soon as construction returns. serve() polls the listening socket and gives
 * each accepted connection its own worker thread. The worker reads the request line, skips the
 * headers and writes a single response with Connection: close. The destructor sets stop_ and joins
 * the serving thread, which in turn joins every worker.
 */
#include "support/web_server.hpp"

#include <memory>
#include <stdexcept>

namespace quilmera::test {

namespace {

// Runs the command to its end with stderr silenced; a failed spawn and a non-zero exit both throw
// with GLib's message. argv must end with nullptr.
void run_or_throw(const std::vector<const char*>& argv) {
    GError* error = nullptr;
    auto process = GObjectPtr<GSubprocess>::adopt(g_subprocess_newv(
        const_cast<const char* const*>(argv.data()), G_SUBPROCESS_FLAGS_STDERR_SILENCE, &error));
    if (!process || !g_subprocess_wait_check(process.get(), nullptr, &error)) {
        std::string text = gerror_text(error);
        g_clear_error(&error);
        throw std::runtime_error("openssl : " + text);
    }
}

}  // namespace

TestCertificate::TestCertificate(const std::filesystem::path& folder)
    : cert(folder / "cert.pem"), key(folder / "key.pem") {
    run_or_throw({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                  "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                  key.c_str(), "-out", cert.c_str(), nullptr});
}

WebServer::WebServer(std::map<std::string, Page> pages, const TestCertificate* certificate)
    : pages_(std::move(pages)) {
    GError* error = nullptr;
    if (certificate) {
        certificate_ = GObjectPtr<GTlsCertificate>::adopt(
            g_tls_certificate_new_from_files(certificate->cert.c_str(), certificate->key.c_str(), &error));
        if (!certificate_) throw std::runtime_error(gerror_text(error));
    }
    listener_ = GObjectPtr<GSocket>::adopt(
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error));
    auto loopback = GObjectPtr<GInetAddress>::adopt(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    // Port 0 lets the system choose a free port; the port actually bound is read back below.
    auto address = GObjectPtr<GSocketAddress>::adopt(g_inet_socket_address_new(loopback.get(), 0));
    if (!listener_ || !g_socket_bind(listener_.get(), address.get(), TRUE, &error) ||
        !g_socket_listen(listener_.get(), &error))
        throw std::runtime_error(gerror_text(error));
    auto bound = GObjectPtr<GSocketAddress>::adopt(g_socket_get_local_address(listener_.get(), nullptr));
    port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
    // The thread starts last, once every member it reads has been set.
    thread_ = std::thread([this] { serve(); });
}

WebServer::~WebServer() {
    // The serving loop sees the flag within one 100 ms wait, then joins its workers.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::string WebServer::url(const std::string& path) const {
    return std::string(certificate_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void WebServer::serve() {
    while (!stop_) {
        // Short waits, so that the destructor is not kept waiting.
        if (!g_socket_condition_timed_wait(listener_.get(), G_IO_IN, 100000, nullptr, nullptr)) continue;
        auto socket = GObjectPtr<GSocket>::adopt(g_socket_accept(listener_.get(), nullptr, nullptr));
        if (!socket) continue;
        // One thread per connection: the engine may hold one open idle
        // while it asks for something else on another.
        auto connection = std::make_shared<GObjectPtr<GSocketConnection>>(
            GObjectPtr<GSocketConnection>::adopt(g_socket_connection_factory_create_connection(socket.get())));
        workers_.emplace_back([this, connection] { answer(connection->get()); });
    }
    // Joined only after the loop ends; a worker stuck reading ends by its 5 s socket timeout.
    for (auto& worker : workers_) worker.join();
}

void WebServer::answer(GSocketConnection* connection) {
    GObjectPtr<GIOStream> stream = GObjectPtr<GIOStream>::ref(G_IO_STREAM(connection));
    // Five seconds: a client that never sends a request ends the worker instead of holding it
    // forever.
    g_socket_set_timeout(g_socket_connection_get_socket(connection), 5);
    if (certificate_) {
        // On success the TLS wrapper replaces `stream`, so all reads and writes after the
        // handshake go through TLS.
        GIOStream* tls = g_tls_server_connection_new(G_IO_STREAM(connection), certificate_.get(), nullptr);
        if (!tls) return;
        stream = GObjectPtr<GIOStream>::adopt(tls);
        if (!g_tls_connection_handshake(G_TLS_CONNECTION(tls), nullptr, nullptr)) return;
    }
    auto in = GObjectPtr<GDataInputStream>::adopt(g_data_input_stream_new(g_io_stream_get_input_stream(stream.get())));
    // Closing the data stream must leave the stream under it open, because the response is still
    // to be written to it.
    g_filter_input_stream_set_close_base_stream(G_FILTER_INPUT_STREAM(in.get()), FALSE);
    GCharPtr request(g_data_input_stream_read_line(in.get(), nullptr, nullptr, nullptr));
    if (!request) return;
    while (true) {  // headers, up to the blank line
        GCharPtr header(g_data_input_stream_read_line(in.get(), nullptr, nullptr, nullptr));
        // Lines are split at "\n", so the blank line that ends CRLF headers reads as "\r".
        if (!header || header.get()[0] == '\0' || std::string(header.get()) == "\r") break;
    }
    std::string line = request.get();
    auto first = line.find(' ');
    auto second = line.find(' ', first + 1);
    // Example: "GET /page.html?x=1 HTTP/1.1" gives "/page.html?x=1"; a line with no space gives
    // "/".
    std::string path = first == std::string::npos ? "/" : line.substr(first + 1, second - first - 1);
    auto page = pages_.find(path);
    // A page answers whatever its query: the page reads it.
    if (page == pages_.end()) page = pages_.find(path.substr(0, path.find('?')));
    std::string status = page == pages_.end() ? "404 Not Found" : "200 OK";
    Page body = page == pages_.end() ? Page{"text/plain", "absent"} : page->second;
    // Content-Length counts bytes of the body, not characters.
    std::string response = "HTTP/1.1 " + status + "\r\nContent-Type: " + body.content_type +
                           "\r\nContent-Length: " + std::to_string(body.body.size()) +
                           "\r\nConnection: close\r\n\r\n" + body.body;
    GOutputStream* out = g_io_stream_get_output_stream(stream.get());
    g_output_stream_write_all(out, response.data(), response.size(), nullptr, nullptr, nullptr);
    g_output_stream_flush(out, nullptr, nullptr);
    g_io_stream_close(stream.get(), nullptr, nullptr);
}

}  // namespace quilmera::test
