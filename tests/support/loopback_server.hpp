#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "support/http_server.hpp"

namespace zelmoro::testing {

// What a loopback server saw of one request, recorded before its handler runs.
struct RecordedRequest {
    std::string method;
    std::string path;
    // The request target exactly as sent (path and raw query, or an absolute URL via a proxy).
    std::string target;
    http::Headers headers;
    std::string body;

    std::string header(const std::string& name) const;
};

// An HTTP server on 127.0.0.1 (or another loopback address) with an ephemeral port,
// serving on its own threads. Register routes on http() before start().
class LoopbackServer {
public:
    explicit LoopbackServer(std::string host = "127.0.0.1");
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    http::Server& http() { return server_; }
    void start();
    void stop();

    int port() const { return port_; }
    std::string origin() const;
    std::string url(const std::string& path) const { return origin() + path; }

    std::vector<RecordedRequest> requests() const;

    // Waits up to `seconds` or until release_waiters(); lets a handler play a slow server
    // without holding up the server's shutdown.
    void wait_or_release(double seconds);
    void release_waiters();

private:
    http::Server server_;
    std::string host_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
    std::vector<RecordedRequest> requests_;
};

}  // namespace zelmoro::testing
