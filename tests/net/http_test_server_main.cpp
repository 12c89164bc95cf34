// zelmoro-http-test-server: the servers of the HTTP client's suite, for that suite's Windows
// program under Wine (a Windows program cannot start a Linux one, and cpp-httplib's compiled
// half does not exist for MinGW). It prints one line, "<origin> <proxy> <closed origin>", and
// serves until it is ended. GET /__seen on either server lists what it has received, as JSON.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "net/client_test_routes.hpp"
#include "support/forward_proxy.hpp"

namespace {

using zelmoro::testing::LoopbackServer;

nlohmann::json seen_by(const LoopbackServer& server) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& request : server.requests()) {
        if (request.path.starts_with("/__")) continue;
        nlohmann::json headers = nlohmann::json::array();
        for (const auto& [name, value] : request.headers) headers.push_back({name, value});
        list.push_back({{"method", request.method},
                        {"path", request.path},
                        {"target", request.target},
                        {"headers", headers},
                        {"body", request.body}});
    }
    return list;
}

void serve_seen(LoopbackServer& server) {
    server.http().Get("/__seen", [&server](const httplib::Request&, httplib::Response& res) {
        res.set_content(seen_by(server).dump(), "application/json");
    });
}

}  // namespace

int main() {
    LoopbackServer server;
    zelmoro::testing::add_client_test_routes(server);
    serve_seen(server);
    server.start();
    // Another loopback address than the origin's: Wine's WinHTTP sends a proxy that shares
    // the origin's host the origin's own short request target.
    zelmoro::testing::ForwardProxy proxy(serve_seen, "127.0.0.2");
    LoopbackServer closed;
    closed.start();
    const std::string closed_origin = closed.origin();
    closed.stop();
    std::printf("%s %s %s\n", server.origin().c_str(), proxy.address().c_str(),
                closed_origin.c_str());
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
