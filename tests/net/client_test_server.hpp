#pragma once

#include <string>

#include "net/client_test_routes.hpp"
#include "support/forward_proxy.hpp"

// The servers of the HTTP client's suite, in the test itself on either system.
namespace zelmoro::testing {

class ClientTestServer : public LoopbackServer {
public:
    ClientTestServer() {
        add_client_test_routes(*this);
        start();
    }
};

// On another loopback address than the origin's: Wine's WinHTTP sends a proxy that shares the
// origin's host the origin's own short request target.
class TestProxy : public ForwardProxy {
public:
    TestProxy() : ForwardProxy({}, "127.0.0.2") {}
};

// An origin where nothing listens.
inline std::string closed_origin() {
    LoopbackServer closed;
    closed.start();
    const auto origin = closed.origin();
    closed.stop();
    return origin;
}

}  // namespace zelmoro::testing
