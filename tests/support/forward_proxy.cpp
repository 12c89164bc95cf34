#include "forward_proxy.hpp"

#include "support/http_fetch.hpp"

namespace zelmoro::testing {

namespace {

void _forward(const http::Request& req, http::Response& res) {
    constexpr std::string_view scheme = "http://";
    const std::string& target = req.target;
    if (target.rfind(scheme, 0) != 0) {
        res.status = 400;
        res.set_content("proxy takes absolute http URLs only", "text/plain");
        return;
    }
    const auto slash = target.find('/', scheme.size());
    const std::string origin = target.substr(0, slash);
    const std::string rest = slash == std::string::npos ? "/" : target.substr(slash);

    http::Headers headers;
    for (const auto& [name, value] : req.headers) {
        if (name != "Host" && name != "Proxy-Connection" && name != "Connection" &&
            name != "Content-Length" && name != "Expect") {
            headers.emplace(name, value);
        }
    }
    headers.emplace("Via", "1.1 zelmoro-test-proxy");

    const auto answer = http::fetch(origin, req.method, rest, headers, req.body);
    if (!answer) {
        res.status = 502;
        res.set_content("origin unreachable", "text/plain");
        return;
    }
    res.status = answer->status;
    res.set_content(answer->body, answer->get_header_value("Content-Type"));
    for (const auto& [name, value] : answer->headers) {
        if (name == "Set-Cookie" || name == "Location") {
            res.headers.emplace(name, value);
        }
    }
}

}  // namespace

ForwardProxy::ForwardProxy(const std::function<void(LoopbackServer&)>& add_routes, std::string host)
    : server_(std::move(host)) {
    if (add_routes) add_routes(server_);
    server_.http().get(".*", _forward);
    server_.http().post(".*", _forward);
    server_.start();
}

std::vector<std::string> ForwardProxy::targets() const {
    std::vector<std::string> out;
    for (const auto& request : server_.requests()) {
        out.push_back(request.target);
    }
    return out;
}

}  // namespace zelmoro::testing
