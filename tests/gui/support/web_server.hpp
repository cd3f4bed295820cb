#pragma once
// A small web server on 127.0.0.1 for GUI tests, over http or over https
// with a certificate made for the test (which the test build trusts).

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "common/glib_ptr.hpp"

namespace quilmera::test {

// A self-signed certificate for 127.0.0.1, written into `folder` as
// cert.pem and key.pem.
struct TestCertificate {
    explicit TestCertificate(const std::filesystem::path& folder);
    std::filesystem::path cert;
    std::filesystem::path key;
};

class WebServer {
public:
    struct Page {
        std::string content_type;
        std::string body;
    };

    // Plain http when `certificate` is null.
    WebServer(std::map<std::string, Page> pages, const TestCertificate* certificate = nullptr);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // "https://127.0.0.1:PORT" + path (or http://).
    std::string url(const std::string& path) const;

private:
    void serve();
    void answer(GSocketConnection* connection);

    std::map<std::string, Page> pages_;
    GObjectPtr<GTlsCertificate> certificate_;
    GObjectPtr<GSocket> listener_;
    int port_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
    std::vector<std::thread> workers_;  // the serving thread's own
};

}  // namespace quilmera::test
