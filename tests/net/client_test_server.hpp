#pragma once

#include <string>
#include <vector>

// The servers of the HTTP client's suite. On Linux they run in the test itself; the Windows
// program under Wine talks to zelmoro-http-test-server on the Linux side instead, whose
// addresses the test script hands over in ZELMORO_TEST_HTTP_SERVERS.
#ifdef _WIN32
namespace zelmoro::testing {

// What a server received, as the suite looks at it.
struct SeenRequest {
    std::string method, path, target, body;
    std::vector<std::pair<std::string, std::string>> headers;
    // First header of that name, compared case-insensitively; empty when missing.
    std::string header(const std::string& name) const;
};

// One of the Linux side's servers; what it saw counts from this object's making.
class RemoteServer {
public:
    explicit RemoteServer(std::string origin);
    const std::string& origin() const { return origin_; }
    std::string url(const std::string& path) const { return origin_ + path; }
    std::vector<SeenRequest> requests() const;

private:
    std::vector<SeenRequest> all_seen() const;
    std::string origin_;
    std::size_t seen_before_ = 0;
};

// The suite's server with its routes.
class ClientTestServer : public RemoteServer {
public:
    ClientTestServer();
};

// The forward proxy: `targets` are the absolute addresses it was asked for.
class TestProxy {
public:
    TestProxy();
    std::string address() const { return server_.origin(); }
    std::vector<std::string> targets() const;

private:
    RemoteServer server_;
};

// An origin where nothing listens.
std::string closed_origin();

}  // namespace zelmoro::testing
#else
#include "net/client_test_routes.hpp"
#include "support/forward_proxy.hpp"

namespace zelmoro::testing {

class ClientTestServer : public LoopbackServer {
public:
    ClientTestServer() {
        add_client_test_routes(*this);
        start();
    }
};

using TestProxy = ForwardProxy;

inline std::string closed_origin() {
    LoopbackServer closed;
    closed.start();
    const auto origin = closed.origin();
    closed.stop();
    return origin;
}

}  // namespace zelmoro::testing
#endif
