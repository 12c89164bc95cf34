#pragma once

#include <functional>
#include <string>
#include <vector>

#include "loopback_server.hpp"

namespace zelmoro::testing {

// A tiny HTTP forward proxy on loopback: it takes absolute-URL requests for http origins,
// forwards them over a connection of its own and returns the origin's answer.
class ForwardProxy {
public:
    // `add_routes` may add routes of its own (taken before the proxy's catch-all).
    explicit ForwardProxy(const std::function<void(LoopbackServer&)>& add_routes = {},
                          std::string host = "127.0.0.1");

    std::string address() const { return server_.origin(); }
    // Request targets the proxy received, e.g. "http://127.0.0.1:4321/path?x=1".
    std::vector<std::string> targets() const;

private:
    LoopbackServer server_;
};

}  // namespace zelmoro::testing
